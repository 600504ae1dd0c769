// ---- widgets: steppers with fixed widths and drag-or-type value fields

import { clamp } from "./model.js";
import { isFiniteNumber } from "./values.js";
import { renderField, setText } from "./face.js";
import { redraw } from "./frames.js";
import { __VarloGestureEnd, __VarloGestureStart } from "./bridge.js";

const measureCtx = document.createElement("canvas").getContext("2d");

// The width of the widest text in the element's letter spacing, measured in font.
function widestTextWidth(cs, font, texts) {
    measureCtx.font = font;
    const spacing = parseFloat(cs.letterSpacing) || 0;
    let widest = 0;
    for (const text of texts) widest = Math.max(widest, measureCtx.measureText(text).width + spacing * text.length);
    return widest;
}

// Runs fn once the faces of a font have loaded, or failed to load.
function afterFontLoads(font, fn) {
    try {
        if (document.fonts && typeof document.fonts.load === "function") document.fonts.load(font).then(fn, fn);
    } catch (e) { /* no font loading here: the first measure stands */ }
}

function computedFont(cs) {
    return cs.font || [cs.fontStyle, cs.fontWeight, cs.fontSize, cs.fontFamily].join(" ");
}

// The widest entry decides the box, so stepping never moves its neighbours; the
// style sheet's minimum width stays a floor.
function fixStepperWidth(valEl, list, suffix, widthFromRow, floor) {
    try {
        const cs = getComputedStyle(valEl);
        const widest = widestTextWidth(cs, computedFont(cs), list.map((entry) => String(entry) + suffix));
        const measured = Math.ceil(widest + (parseFloat(cs.paddingLeft) || 0) + (parseFloat(cs.paddingRight) || 0) + 2);
        const px = Math.max(measured, floor) + "px";
        valEl.style.minWidth = px;
        if (!widthFromRow) {
            valEl.style.width = px;
            valEl.style.maxWidth = px;
            valEl.style.flex = "none";
        }
    } catch (e) { /* keep the width it has */ }
}

function makeStepper(prevBtn, nextBtn, valEl, list, get, set, widthFromRow) {
    const suffix = /dB/.test(valEl.textContent) ? " dB" : "";
    const show = () => setText(valEl, get() + suffix);
    const step = (dir) => {
        let i = list.indexOf(get());
        i = (i + dir + list.length) % list.length;
        set(list[i]);
        show();
        redraw();
    };
    prevBtn.addEventListener("click", () => step(-1));
    nextBtn.addEventListener("click", () => step(1));
    // Measured now, in whatever font is there, and once more in the page's own
    // font when it has loaded; then the width stays.
    let floor = 0, font = "";
    try {
        const cs = getComputedStyle(valEl);
        floor = parseFloat(cs.minWidth) || 0;
        font = computedFont(cs);
    } catch (e) { /* no floor */ }
    const fix = () => fixStepperWidth(valEl, list, suffix, widthFromRow, floor);
    fix();
    afterFontLoads(font, fix);
    return { show: show };
}

// Drag up or down to change, or click and type. opts: get, set, min, max, log,
// format, parse, onChange, gesture (the slider relay the field moves).
function bindValueField(input, o) {
    let press = null;
    let focusText = null;
    let gestureOpen = false;
    const render = () => renderField(input, o.format(o.get()));
    const beginGesture = () => {
        if (o.gesture && !gestureOpen) { gestureOpen = true; __VarloGestureStart(o.gesture); }
    };
    const endGesture = () => {
        if (gestureOpen) { gestureOpen = false; __VarloGestureEnd(o.gesture); }
    };
    const changed = () => {
        if (o.onChange) o.onChange();
        redraw();
    };

    input.addEventListener("pointerdown", (e) => {
        if (e.button !== 0 || input.disabled) return;
        e.preventDefault();
        press = { y: e.clientY, v0: o.get(), moved: false };
        try { input.setPointerCapture(e.pointerId); } catch (err) { /* synthetic pointer */ }
        beginGesture();
    });
    input.addEventListener("pointermove", (e) => {
        if (!press) return;
        const dy = press.y - e.clientY;
        if (!press.moved) {
            if (Math.abs(dy) <= 2) return;
            press.moved = true;
            input.classList.add("dragging");
            if (document.activeElement === input) input.blur();
        }
        let v;
        if (o.log) {
            const p = clamp(Math.log(press.v0 / o.min) / Math.log(o.max / o.min) + dy / 220, 0, 1);
            v = o.min * Math.pow(o.max / o.min, p);
        } else {
            v = press.v0 + dy / 160 * (o.max - o.min);
        }
        o.set(clamp(v, o.min, o.max));
        input.value = o.format(o.get());
        changed();
    });
    const release = (e) => {
        if (!press) return;
        const moved = press.moved;
        press = null;
        input.classList.remove("dragging");
        if (!moved && e.type === "pointerup") {
            // a click: type a value; the gesture ends when it is committed
            input.focus();
            input.select();
            return;
        }
        endGesture();
        render();
    };
    input.addEventListener("pointerup", release);
    input.addEventListener("pointercancel", release);

    input.addEventListener("focus", () => { focusText = input.value; });
    input.addEventListener("blur", () => {
        const text = input.value;
        const edited = focusText !== null && text !== focusText;
        focusText = null;
        if (edited) {
            const v = o.parse(text);
            if (isFiniteNumber(v)) {
                beginGesture();
                o.set(clamp(v, o.min, o.max));
                changed();
            }
        }
        input.value = o.format(o.get());
        endGesture();
    });
    input.addEventListener("keydown", (e) => {
        if (e.key === "Enter") input.blur();
        else if (e.key === "Escape" && focusText !== null) { input.value = focusText; input.blur(); }
    });
    return { render: render };
}

// A range slider that begins a gesture on press and ends it after its last value.
function bindRangeGesture(input, gestureId) {
    let open = false;
    const end = () => { if (open) { open = false; __VarloGestureEnd(gestureId); } };
    input.addEventListener("pointerdown", (e) => {
        if (e.button !== 0 || input.disabled || open) return;
        open = true;
        __VarloGestureStart(gestureId);
    });
    input.addEventListener("pointerup", end);
    input.addEventListener("pointercancel", end);
    input.addEventListener("change", end);
}

export {
    afterFontLoads, bindRangeGesture, bindValueField, computedFont, makeStepper, widestTextWidth
};

// ---- a select's list, drawn by the page. WebKitGTK shows a select's choices in a
// GTK window of its own, outside the page: light grey against the face, and in
// some hosts' set-ups an empty box. The select keeps its options, its value, its
// change event and its keys; only the list is the page's, inside the face.

import { typeAheadIndex } from "./type-ahead.js";
import { $ } from "./shell.js";

const TYPE_AHEAD_PAUSE_MS = 1000;

function offsetWithin(el, ancestor) {
    let x = 0, y = 0;
    for (let e = el; e && e !== ancestor; e = e.offsetParent) {
        x += e.offsetLeft;
        y += e.offsetTop;
    }
    return { x: x, y: y };
}

function attachSelectList(select) {
    const face = $("plugin");
    const list = document.createElement("div");
    list.id = select.id + "List";
    list.className = "sel-list";
    list.setAttribute("role", "listbox");
    list.setAttribute("aria-label", select.getAttribute("aria-label") || "");
    list.hidden = true;
    const rows = [...select.options].map((o, i) => {
        const row = document.createElement("button");
        row.type = "button";
        row.className = "sel-opt";
        row.setAttribute("role", "option");
        row.dataset.index = String(i);
        row.textContent = o.textContent;
        list.appendChild(row);
        return row;
    });
    const labels = rows.map((r) => r.textContent);
    face.appendChild(list);
    select.setAttribute("aria-haspopup", "listbox");
    select.setAttribute("aria-controls", list.id);
    select.setAttribute("aria-expanded", "false");

    let active = -1, byKeyboard = false, pressFromSelect = false;
    let typed = "", typedAt = -Infinity;

    const isOpen = () => !list.hidden;

    function setActive(i, focus) {
        active = Math.max(0, Math.min(rows.length - 1, i));
        rows.forEach((r, k) => r.classList.toggle("active", k === active));
        if (focus) rows[active].focus({ preventScroll: true });
    }

    function open(keyboard) {
        if (isOpen() || select.disabled) return;
        byKeyboard = keyboard;
        typed = "";
        const at = offsetWithin(select, face);
        list.style.left = at.x + "px";
        list.style.top = (at.y + select.offsetHeight + 6) + "px";
        list.style.width = select.offsetWidth + "px";
        rows.forEach((r, k) => {
            const current = k === select.selectedIndex;
            r.classList.toggle("current", current);
            r.setAttribute("aria-selected", current ? "true" : "false");
        });
        list.hidden = false;
        select.setAttribute("aria-expanded", "true");
        setActive(select.selectedIndex, true);
        document.addEventListener("pointerdown", onOutsidePress, true);
    }

    function close() {
        if (!isOpen()) return;
        const hadFocus = list.contains(document.activeElement);
        list.hidden = true;
        pressFromSelect = false;
        select.setAttribute("aria-expanded", "false");
        document.removeEventListener("pointerdown", onOutsidePress, true);
        if (byKeyboard) select.focus({ preventScroll: true });
        else if (hadFocus) document.activeElement.blur();
    }

    // As the select's own list: the value changes, and "change" fires, only when
    // another choice is picked.
    function pick(i) {
        const changed = i !== select.selectedIndex;
        select.selectedIndex = i;
        close();
        if (changed) {
            select.dispatchEvent(new Event("input", { bubbles: true }));
            select.dispatchEvent(new Event("change", { bubbles: true }));
        }
    }

    function onOutsidePress(e) {
        if (!list.contains(e.target) && e.target !== select) close();
    }

    // The select's own popup never opens: a press opens or closes the page's list.
    select.addEventListener("mousedown", (e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        if (isOpen()) close();
        else {
            open(false);
            pressFromSelect = true;
        }
    });
    select.addEventListener("mouseup", () => { pressFromSelect = false; });
    // Enter on a focused select opens the list (its key press would open the popup),
    // when it is let go: not the Enter that picked a choice and gave the focus back.
    let enterOnSelect = false;
    select.addEventListener("keydown", (e) => { if (e.key === "Enter") enterOnSelect = true; });
    select.addEventListener("keypress", (e) => { if (e.key === "Enter") e.preventDefault(); });
    select.addEventListener("keyup", (e) => {
        if (e.key === "Enter" && enterOnSelect) open(true);
        enterOnSelect = false;
    });

    list.addEventListener("pointermove", (e) => {
        const row = e.target.closest ? e.target.closest(".sel-opt") : null;
        if (row && Number(row.dataset.index) !== active) setActive(Number(row.dataset.index), true);
    });
    // A press on the select dragged onto a choice and let go there picks it.
    list.addEventListener("pointerup", (e) => {
        const row = e.target.closest ? e.target.closest(".sel-opt") : null;
        if (pressFromSelect && row && e.button === 0) pick(Number(row.dataset.index));
        pressFromSelect = false;
    });
    // A click, or Enter on the focused choice.
    list.addEventListener("click", (e) => {
        const row = e.target.closest ? e.target.closest(".sel-opt") : null;
        if (row) pick(Number(row.dataset.index));
    });
    // The keys move among the choices without their default being cancelled: a
    // cancelled key in a control is one the page leaves to the host.
    list.addEventListener("keydown", (e) => {
        if (e.ctrlKey || e.altKey || e.metaKey) return;
        const step = { ArrowDown: 1, ArrowUp: -1, PageDown: rows.length, PageUp: -rows.length, End: rows.length, Home: -rows.length }[e.key];
        if (step !== undefined) setActive(active + step, true);
        else if (e.key === "Escape") close();
        else if (e.key === "Tab") close();
        else if (e.key.length === 1) {
            const now = performance.now();
            typed = now - typedAt > TYPE_AHEAD_PAUSE_MS ? e.key : typed + e.key;
            typedAt = now;
            const i = typeAheadIndex(labels, active, typed);
            if (i >= 0) setActive(i, true);
        }
    });
    list.addEventListener("focusout", (e) => {
        if (isOpen() && !list.contains(e.relatedTarget) && e.relatedTarget !== null) close();
    });
    window.addEventListener("resize", close);

    return { open: open, close: close, isOpen: isOpen, list: list };
}

const osSelectList = attachSelectList($("osSel"));

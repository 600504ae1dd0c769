// The page's shell: keys and focus, and the scaling of the face to the window.

import { reducedMotion } from "./motion.js";

// ---- keyboard and focus hygiene: Space belongs to the host, focus never lingers

const $ = (id) => document.getElementById(id);
if (reducedMotion) document.documentElement.classList.add("rm");

function isTextField(el) {
    if (!el || !el.tagName) return false;
    const tag = el.tagName.toLowerCase();
    if (tag === "textarea") return true;
    if (tag !== "input") return false;
    const t = (el.getAttribute("type") || "").toLowerCase();
    return t === "" || t === "text" || t === "number";
}

function cancelSpace(e) {
    if ((e.key === " " || e.key === "Spacebar") && !isTextField(e.target)) {
        e.preventDefault();
        e.stopPropagation();
    }
}
document.addEventListener("keydown", cancelSpace, true);
document.addEventListener("keyup", cancelSpace, true);

document.addEventListener("click", (e) => {
    const t = e.target && e.target.closest ? e.target.closest("button, select, input, a, [tabindex]") : null;
    if (t && document.activeElement === t && !isTextField(t) && t.blur) t.blur();
});

document.addEventListener("change", (e) => {
    const t = e.target;
    if (t && t.tagName === "SELECT" && t.blur) t.blur();
});

// ---- scaling of the 1280 x 943 face to the window

const DESIGN_W = 1280;
const DESIGN_H = 943;

function fit() {
    let s = Math.min(window.innerWidth / DESIGN_W, window.innerHeight / DESIGN_H);
    if (!(s > 0) || !isFinite(s)) s = 1;
    const plugin = $("plugin"), scaler = $("scaler");
    plugin.style.transform = "scale(" + s + ")";
    scaler.style.width = (DESIGN_W * s) + "px";
    scaler.style.height = (DESIGN_H * s) + "px";
}

function currentScale() {
    const m = /scale\(([^)]+)\)/.exec($("plugin").style.transform || "");
    const s = m ? parseFloat(m[1]) : 1;
    return s > 0 ? s : 1;
}

fit();
window.addEventListener("resize", fit);

export {
    $, currentScale, fit
};

// Whether the user asked for reduced motion: frames are then drawn on demand only.

const reducedMotion = (function () {
    try {
        return typeof window.matchMedia === "function" && !!window.matchMedia("(prefers-reduced-motion: reduce)").matches;
    } catch (e) {
        return false;
    }
})();

export {
    reducedMotion
};

// The host's native functions. Without a host the frontend library stands in a
// backend of its own that declares no function and never answers.

function hostHasFunction(name) {
    try {
        const fns = window.__JUCE__.initialisationData.__juce__functions;
        return !!(window.Juce && typeof window.Juce.getNativeFunction === "function" && Array.isArray(fns) && fns.indexOf(name) >= 0);
    } catch (e) {
        return false;
    }
}

// A promise of the host function's answer, or null when the host has no such function.
function presetNativeCall(name, args) {
    if (!hostHasFunction(name)) return null;
    try {
        const r = window.Juce.getNativeFunction(name).apply(null, args || []);
        return r && typeof r.then === "function" ? r : Promise.resolve(r);
    } catch (e) {
        return null;
    }
}

export {
    hostHasFunction, presetNativeCall
};

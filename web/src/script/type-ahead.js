// Type-ahead in a list of labels, as a select does it: no document needed.

// The index the typed text leads to, or -1 to stay: the first label that starts
// with the text; a text of one character typed over and over steps through the
// labels starting with it, from the one after `current`, round to the first.
function typeAheadIndex(labels, current, typed) {
    const text = String(typed).toLowerCase();
    if (text === "") return -1;
    const starts = (i) => String(labels[i]).toLowerCase().startsWith(text);
    if (text.length > 1 && text.split("").every((c) => c === text[0])) return typeAheadIndex(labels, current, text[0]);
    if (text.length === 1) {
        for (let k = 1; k <= labels.length; k++) {
            const i = (current + k) % labels.length;
            if (starts(i)) return i;
        }
        return -1;
    }
    for (let i = 0; i < labels.length; i++) if (starts(i)) return i;
    return -1;
}

export {
    typeAheadIndex
};

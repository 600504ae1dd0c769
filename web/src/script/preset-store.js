// The preset store's rules: names, the host's file names, record lists, the
// local-storage store and the choice of the preset shown after the editor opens.

import { __VarloPresetStateEquals, FACTORY, factoryPresetState, isPlainObject, isPresent } from "./presets.js";

const PRESET_STORE_KEY = "varlo-user-presets";
// Where an unreadable local list is kept before the first write replaces it.
const PRESET_STORE_UNREADABLE_KEY = "varlo-user-presets-unreadable";

// Runs of whitespace become one space; both ends are trimmed.
function normalisePresetText(t) {
    return String(isPresent(t) ? t : "").replace(/\s+/g, " ").trim();
}

// The file name the host's store gives a preset name, or null when it gives none.
// Two names with one file would overwrite each other, so the page checks this
// before it asks the host to save.
function presetFileKey(name) {
    let safe = "";
    for (const ch of String(name)) safe += /^[A-Za-z0-9 ._-]$/.test(ch) ? ch : "_";
    safe = safe.trim().replace(/^\.+/, "").replace(/\.+$/, "");
    if (safe.length > 64) safe = safe.slice(0, 64).trim();
    return safe === "" || safe === "." || safe === ".." ? null : safe + ".json";
}

function presetRecords(list) {
    return list.filter((p) => isPlainObject(p) && typeof p.name === "string" && isPlainObject(p.snap))
        .map((p) => ({
            name: p.name,
            author: typeof p.author === "string" ? p.author : "",
            category: typeof p.category === "string" ? p.category : "",
            snap: p.snap
        }));
}

// A store answer is JSON text or a value; unreadable text gives undefined.
function storeAnswerValue(answer) {
    if (typeof answer !== "string") return answer;
    try { return JSON.parse(answer); } catch (e) { return undefined; }
}

// null unless the answer is an array.
function parsePresetList(answer) {
    const v = storeAnswerValue(answer);
    return Array.isArray(v) ? presetRecords(v) : null;
}

function parsePresetSelection(answer) {
    const v = storeAnswerValue(answer);
    return isPlainObject(v) ? v : null;
}

// The local store, on an injected storage (window.localStorage in the page). Reads
// never throw; an unreadable entry counts as empty.
function readLocalPresetText(storage) {
    try { return storage ? storage.getItem(PRESET_STORE_KEY) : null; } catch (e) { return null; }
}

function parseLocalPresetArray(text) {
    const v = typeof text === "string" ? storeAnswerValue(text) : null;
    return Array.isArray(v) ? v : null;
}

function loadLocalPresets(storage) {
    return presetRecords(parseLocalPresetArray(readLocalPresetText(storage)) || []);
}

// Writes one change into the stored list as it stands now, so presets the page has
// not loaded (or cannot read) are kept. change(list) edits the raw array in place.
// Answers whether the write succeeded.
function writeLocalPresetChange(storage, change) {
    if (!storage) return false;
    try {
        const text = readLocalPresetText(storage);
        let list = parseLocalPresetArray(text);
        if (!list) {
            if (typeof text === "string" && text !== "") storage.setItem(PRESET_STORE_UNREADABLE_KEY, text);
            list = [];
        }
        change(list);
        storage.setItem(PRESET_STORE_KEY, JSON.stringify(list));
        return true;
    } catch (e) {
        return false;
    }
}

function lastIndexByName(list, name) {
    for (let i = list.length - 1; i >= 0; i--) if (isPlainObject(list[i]) && list[i].name === name) return i;
    return -1;
}

function upsertPresetRecord(list, record) {
    const i = lastIndexByName(list, record.name);
    if (i >= 0) list[i] = record;
    else list.push(record);
}

function removePresetRecord(list, name) {
    const i = lastIndexByName(list, name);
    if (i >= 0) list.splice(i, 1);
}

// What SAVE does with a name: nothing for an empty one; replace the user preset of
// exactly that name; refuse a name the host cannot store or one whose file belongs
// to another user preset; else append.
function presetSaveDecision(userList, name, native) {
    if (name === "") return { kind: "empty" };
    const pos = lastIndexByName(userList, name);
    if (pos >= 0) return { kind: "replace", pos: pos };
    if (native) {
        const key = presetFileKey(name);
        if (key === null) return { kind: "invalid" };
        const other = userList.find((p) => presetFileKey(p.name) === key);
        if (other) return { kind: "collision", other: other.name };
    }
    return { kind: "append" };
}

// The host's list first; presets this page holds that the host's list lacks follow.
function mergePresetLists(hostList, pageList) {
    const names = new Set(hostList.map((p) => p.name));
    return hostList.concat(pageList.filter((p) => !names.has(p.name)));
}

// The preset shown after the editor opens: the stored selection when it still
// names the same preset, else that name elsewhere, else the first preset whose
// state equals the current values (matchIndex()), else none.
function resolvePresetIndex(names, selection, matchIndex) {
    const r = { index: -1, method: "none", storedIndex: -1, storedName: "", matchedIndex: -1 };
    if (selection && typeof selection.index === "number" && selection.index >= 0) {
        r.storedIndex = selection.index;
        r.storedName = typeof selection.name === "string" ? selection.name : "";
        if (selection.index < names.length && names[selection.index] === r.storedName) {
            r.index = selection.index;
            r.method = "stored";
        } else if (r.storedName !== "" && names.indexOf(r.storedName) >= 0) {
            r.index = names.indexOf(r.storedName);
            r.method = "stored-by-name";
        }
    }
    if (r.index < 0) {
        r.index = matchIndex();
        r.method = r.index >= 0 ? "matched" : "none";
    }
    r.matchedIndex = r.index;
    return r;
}

function matchPresetByValues(s, userList) {
    for (let i = 0; i < FACTORY.length; i++) if (__VarloPresetStateEquals(s, factoryPresetState(FACTORY[i]))) return i;
    for (let k = 0; k < userList.length; k++) if (__VarloPresetStateEquals(s, userList[k].snap)) return FACTORY.length + k;
    return -1;
}

export {
    lastIndexByName, loadLocalPresets, matchPresetByValues, mergePresetLists, normalisePresetText,
    parseLocalPresetArray, parsePresetList, parsePresetSelection, PRESET_STORE_KEY,
    PRESET_STORE_UNREADABLE_KEY, presetFileKey, presetRecords, presetSaveDecision, readLocalPresetText,
    removePresetRecord, resolvePresetIndex, storeAnswerValue, upsertPresetRecord, writeLocalPresetChange
};

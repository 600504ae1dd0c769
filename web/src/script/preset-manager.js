// ---- presets on the page: the index, the stores, the manager and the open-time choice

import { presetNativeCall } from "./host.js";
import { closeOverlay, openOverlay } from "./overlay.js";
import {
    __VarloPresetStateEquals, applyPresetStateToModel, FACTORY, FACTORY_COUNT, FACTORY_PRESETS, factoryPresetState,
    snapshotCurrentState
} from "./presets.js";
import {
    lastIndexByName, loadLocalPresets, matchPresetByValues, mergePresetLists, normalisePresetText,
    parsePresetList, parsePresetSelection, presetSaveDecision, removePresetRecord, resolvePresetIndex,
    upsertPresetRecord, writeLocalPresetChange
} from "./preset-store.js";
import { $ } from "./shell.js";
import { presetRow, setText, showPresetName, syncFace } from "./face.js";
import { redraw } from "./frames.js";
import {
    __VarloMarkPresetPicked, __VarloOnRestoreDone, __VarloPresetPicks, __VarloPullFromRelays, __VarloSendAll
} from "./bridge.js";
import { afterFontLoads, computedFont, widestTextWidth } from "./widgets.js";

let presetIdx = 0;
let userPresets = [];
let presetsReady = false;
let presetStoreNative = false;
// The open-restore owns the record and its "done"; the resolution fills in the rest.
const __VarloRestoreInfo = Object.assign(window.__VarloRestoreInfo, { method: "pending", storedIndex: -1, storedName: "", matchedIndex: -1, resolved: 0, hostRestores: 0 });

// Host answers that never come must not hold the page up for ever.
const PRESET_LIST_DEADLINE_MS = 200;
const PRESET_SELECTION_DEADLINE_MS = 300;
const PRESET_STORE_WAIT_MS = 3000;
const PRESET_WRITE_DEADLINE_MS = 5000;

function allPresets() {
    return FACTORY_PRESETS.concat(userPresets.map((p) => p.name));
}

// A promise of the answer, or of `fallback` after a failure or `ms` without an answer.
function withDeadline(p, ms, fallback) {
    if (!p) return Promise.resolve(fallback);
    return new Promise((resolve) => {
        const t = setTimeout(() => resolve(fallback), ms);
        p.then((v) => { clearTimeout(t); resolve(v); }, () => { clearTimeout(t); resolve(fallback); });
    });
}

function presetStorage() {
    try { return window.localStorage || null; } catch (e) { return null; }
}

function presetStoreLoadLocal() {
    return loadLocalPresets(presetStorage());
}

// Resolves with the user presets: the host's list when it answers with one (the
// host store is then used from here on), else the local list.
function presetStoreLoad() {
    const call = presetNativeCall("listUserPresets", []);
    if (!call) return Promise.resolve(presetStoreLoadLocal());
    return call.then((answer) => {
        const list = parsePresetList(answer);
        if (!list) return presetStoreLoadLocal();
        presetStoreNative = true;
        return list;
    }, () => presetStoreLoadLocal());
}

// Saves and deletes wait until the store is known (its list answered, failed, or
// PRESET_STORE_WAIT_MS passed after the open-time choice began) and run one at a time.
let presetStoreKnown;
const presetStoreKnownP = new Promise((resolve) => { presetStoreKnown = resolve; });
let presetOps = presetStoreKnownP;

function queuePresetOp(op) {
    presetOps = presetOps.then(op).catch(() => {});
    return presetOps;
}

// Answers whether the active store took the preset.
async function presetStoreSaveOne(name, author, category, snap) {
    if (presetStoreNative) {
        const ok = await withDeadline(presetNativeCall("saveUserPreset", [name, author, category, JSON.stringify(snap)]), PRESET_WRITE_DEADLINE_MS, false);
        return ok === true;
    }
    return writeLocalPresetChange(presetStorage(), (list) => upsertPresetRecord(list, { name: name, author: author, snap: snap }));
}

async function presetStoreDeleteOne(name) {
    if (presetStoreNative) {
        await withDeadline(presetNativeCall("deleteUserPreset", [name]), PRESET_WRITE_DEADLINE_MS, false);
        return;
    }
    writeLocalPresetChange(presetStorage(), (list) => removePresetRecord(list, name));
}

function __VarloMatchPresetByValues(s) {
    return matchPresetByValues(s, userPresets);
}

function __VarloPersistPresetSelection() {
    const names = allPresets();
    const p = presetNativeCall("setPresetSelection", [presetIdx, presetIdx >= 0 && presetIdx < names.length ? names[presetIdx] : ""]);
    if (p) p.then(null, () => {});
}

// ---- loading

// A load sends every relay value once, after the model is complete; the widget
// refreshes that follow then find nothing left to send.
function loadPresetState(s) {
    applyPresetStateToModel(s);
    __VarloSendAll();
    syncFace();
    redraw();
}

function applyPresetIndex(i) {
    if (!presetsReady) return;
    if (i < FACTORY_COUNT) loadPresetState(factoryPresetState(FACTORY[i]));
    else if (userPresets[i - FACTORY_COUNT]) loadPresetState(userPresets[i - FACTORY_COUNT].snap);
}

function setPreset(i) {
    const n = FACTORY_COUNT + userPresets.length;
    presetIdx = ((i % n) + n) % n;
    __VarloMarkPresetPicked();
    syncPresetSelection();
    applyPresetIndex(presetIdx);
    __VarloPersistPresetSelection();
}

// ---- the stepper and the manager

function syncPresetSelection() {
    const names = allPresets();
    if (presetIdx > names.length - 1) presetIdx = names.length - 1;
    if (presetIdx < 0) presetIdx = 0;
    showPresetName(names[presetIdx]);
    document.querySelectorAll("#presetFactoryList .pm-item, #presetUserList .pm-item").forEach((item) => {
        const active = Number(item.dataset.index) === presetIdx;
        item.classList.toggle("active", active);
        item.setAttribute("aria-selected", active ? "true" : "false");
    });
    $("presetDeleteBtn").disabled = presetIdx < FACTORY_COUNT;
}

function presetItem(index, num, name, author) {
    const item = presetRow(num, name, author, false);
    item.dataset.index = String(index);
    item.addEventListener("click", () => setPreset(index));
    return item;
}

function renderPresetLists() {
    const factory = $("presetFactoryList"), user = $("presetUserList");
    factory.textContent = "";
    user.textContent = "";
    FACTORY.forEach((e, i) => factory.appendChild(presetItem(i, i === 0 ? "—" : String(i).padStart(3, "0"), e.name, e.author)));
    userPresets.forEach((p, k) => user.appendChild(presetItem(FACTORY_COUNT + k, "U" + (k + 1), p.name, p.author)));
    setText($("presetFactorySec"), "FACTORY · " + FACTORY_COUNT + " PRESETS");
    $("presetUserEmpty").classList.toggle("hidden", userPresets.length > 0);
    syncPresetSelection();
}

// Sized for the longest factory name, never clipped: measured at start, in
// whatever font is there, and once more in the page's own font when it has loaded.
function fitPresetDisplay() {
    try {
        const display = $("presetDisplay");
        const cs = getComputedStyle(display);
        const widest = widestTextWidth(cs, computedFont(cs), FACTORY_PRESETS.concat(["Default"]));
        const w = Math.ceil(widest + 8 + 11 + 20 + 24) + "px";
        display.style.width = w;
        display.style.minWidth = w;
        display.style.maxWidth = w;
    } catch (e) { /* keeps the width it has */ }
}

function openPresetManager() { openOverlay($("presetManagerOverlay")); }
function closePresetManager() { closeOverlay($("presetManagerOverlay")); }

// The column shows only why a save did not happen: a save that went through,
// like one under way, shows nothing.
function showPresetMessage(text) {
    setText($("presetMsg"), text);
}

// SAVE: stores the current state under the name and shows it as the selected
// preset. Nothing is reloaded, so solos and band 1's cut stay as they are and no
// value is sent. A save refused by the store is reported and changes nothing.
function savePresetFromFields() {
    const nameInput = $("presetNameInput"), authorInput = $("presetAuthorInput");
    const name = normalisePresetText(nameInput.value);
    const author = normalisePresetText(authorInput.value);
    if (name === "") {
        nameInput.focus();
        return;
    }
    // Before the host's values have arrived the model is not yet the instance's
    // state: such a save takes its snapshot once the restore has finished.
    const snapAtClick = presetsReady ? snapshotCurrentState() : null;
    showPresetMessage("");
    return queuePresetOp(async () => {
        const snap = snapAtClick || snapshotCurrentState();
        const d = presetSaveDecision(userPresets, name, presetStoreNative);
        if (d.kind === "invalid") {
            showPresetMessage("\u201c" + name + "\u201d cannot be used as a preset file name.");
            return;
        }
        if (d.kind === "collision") {
            showPresetMessage("\u201c" + name + "\u201d would overwrite the preset \u201c" + d.other + "\u201d: choose another name.");
            return;
        }
        if (!(await presetStoreSaveOne(name, author, "", snap))) {
            showPresetMessage("\u201c" + name + "\u201d was not saved: the preset store refused it.");
            return;
        }
        // The list may have changed while the store answered.
        let pos = lastIndexByName(userPresets, name);
        if (pos >= 0) {
            userPresets[pos].snap = snap;
            userPresets[pos].author = author;
        } else {
            userPresets.push({ name: name, author: author, snap: snap });
            pos = userPresets.length - 1;
        }
        presetIdx = FACTORY_COUNT + pos;
        __VarloMarkPresetPicked();
        renderPresetLists();
        __VarloPersistPresetSelection();
        if (nameInput.value !== "" && normalisePresetText(nameInput.value) === name) nameInput.value = "";
        if (normalisePresetText(authorInput.value) === author) authorInput.value = "";
    });
}

// DELETE: removes the user preset shown and loads the one before it.
function deleteShownPreset() {
    const target = userPresets[presetIdx - FACTORY_COUNT];
    if (!target) return;
    showPresetMessage("");
    return queuePresetOp(async () => {
        await presetStoreDeleteOne(target.name);
        const k = userPresets.indexOf(target);
        if (k < 0) return;
        userPresets.splice(k, 1);
        presetIdx = FACTORY_COUNT + k - 1;
        renderPresetLists();
        applyPresetIndex(presetIdx);
        __VarloPersistPresetSelection();
    });
}

$("presetPrev").addEventListener("click", () => setPreset(presetIdx - 1));
$("presetNext").addEventListener("click", () => setPreset(presetIdx + 1));
$("presetSaveBtn").addEventListener("click", () => { savePresetFromFields(); });
$("presetDeleteBtn").addEventListener("click", () => { deleteShownPreset(); });
// Typing stays in the fields: Escape there does not close the manager.
for (const id of ["presetNameInput", "presetAuthorInput"]) {
    $(id).addEventListener("keydown", (e) => {
        e.stopPropagation();
        if (e.key === "Enter") {
            e.preventDefault();
            $("presetSaveBtn").click();
        }
    });
}

// ---- which preset to show: chosen once the open-restore has finished, and again
// after every state restore by the host, from the stored selection or the values,
// without loading anything or sending anything to the host.

let presetResolutionStarted = false;
// Each resolution supersedes the ones before it: an older one decides nothing.
let presetResolutionRun = 0;

// `picksBefore`: the user's preset choices when the resolution was asked for; a
// later choice stands.
function showResolvedPreset(selection, picksBefore) {
    if (__VarloPresetPicks !== picksBefore) return;
    const r = resolvePresetIndex(allPresets(), selection, () => __VarloMatchPresetByValues(snapshotCurrentState()));
    __VarloRestoreInfo.method = r.method;
    __VarloRestoreInfo.storedIndex = r.storedIndex;
    __VarloRestoreInfo.storedName = r.storedName;
    __VarloRestoreInfo.matchedIndex = r.matchedIndex;
    __VarloRestoreInfo.resolved++;
    presetIdx = r.index >= 0 ? r.index : 0;
    syncPresetSelection();
}

// Asks the store for its list and the host for the stored selection, each with
// its deadline, and decides once both are done.
function resolveShownPreset(picksBefore) {
    const run = ++presetResolutionRun;
    const current = () => run === presetResolutionRun;
    let listDone = false, selectionDone = false, decided = false;
    let selection = null;

    const decide = () => {
        if (decided || !listDone || !selectionDone || !current()) return;
        decided = true;
        if (userPresets.length > 0) renderPresetLists();
        showResolvedPreset(selection, picksBefore);
    };
    // The store's list is taken whenever it answers. One that comes after the
    // decision is still listed, and the preset shown is chosen again unless the
    // user chose one; presets saved meanwhile stay, and so does the one shown.
    const takeList = (answer) => {
        const shown = presetIdx >= FACTORY_COUNT ? userPresets[presetIdx - FACTORY_COUNT] : null;
        userPresets = mergePresetLists(answer, userPresets);
        if (shown) presetIdx = FACTORY_COUNT + lastIndexByName(userPresets, shown.name);
        if (decided) {
            renderPresetLists();
            if (current()) showResolvedPreset(selection, picksBefore);
        } else {
            listDone = true;
            decide();
        }
    };

    presetStoreLoad().then((answer) => {
        try {
            takeList(answer);
        } finally {
            presetStoreKnown();
        }
    }).catch(() => {});
    setTimeout(() => { listDone = true; decide(); }, PRESET_LIST_DEADLINE_MS);

    const call = presetNativeCall("getPresetSelection", []);
    if (!call) {
        selectionDone = true;
    } else {
        call.then((answer) => {
            selection = parsePresetSelection(answer);
            if (decided && current()) showResolvedPreset(selection, picksBefore);
            selectionDone = true;
            decide();
        }, () => { selectionDone = true; decide(); });
        setTimeout(() => { selectionDone = true; decide(); }, PRESET_SELECTION_DEADLINE_MS);
    }
    decide();
}

// The choice at open: a preset the user picked before it stands.
function __VarloResolvePresetSelection() {
    if (presetResolutionStarted) return;
    presetResolutionStarted = true;
    setTimeout(presetStoreKnown, PRESET_STORE_WAIT_MS);
    resolveShownPreset(0);
}

// The host restored a saved state (a project, a preset of its own, an undo) and
// has sent its values before this call. The preset shown is chosen again as at
// open, after the open-restore when that is still running; the user's earlier
// choices give way to the restored state, a later one stands.
function __VarloHostStateRestored() {
    const picksBefore = __VarloPresetPicks;
    __VarloRestoreInfo.hostRestores++;
    __VarloOnRestoreDone(() => resolveShownPreset(picksBefore));
}
window.__VarloHostStateRestored = __VarloHostStateRestored;

// The open-restore's end: preset choices load from now on, and the preset shown is
// resolved.
__VarloOnRestoreDone(() => {
    presetsReady = true;
    __VarloResolvePresetSelection();
});

window.__VarloPresets = {
    list: allPresets,
    index: () => presetIdx,
    set: setPreset,
    apply: applyPresetIndex,
    factoryCount: FACTORY_COUNT,
    user: () => userPresets,
    factory: () => FACTORY_PRESETS.slice(),
    storeNative: () => presetStoreNative,
    snapshot: snapshotCurrentState,
    loadState: loadPresetState,
    factoryState: factoryPresetState,
    restoreDone: () => __VarloRestoreInfo.done,
    restoreInfo: () => __VarloRestoreInfo,
    matchByValues: __VarloMatchPresetByValues,
    equals: __VarloPresetStateEquals,
    pullFromRelays: () => __VarloPullFromRelays()
};
// Preset states are compared under this name wherever the page's script is driven from.
window.__VarloPresetStateEquals = __VarloPresetStateEquals;

fitPresetDisplay();
try {
    afterFontLoads(computedFont(getComputedStyle($("presetDisplay"))), fitPresetDisplay);
} catch (e) { /* the first measure stands */ }
renderPresetLists();

export {
    closePresetManager, openPresetManager
};

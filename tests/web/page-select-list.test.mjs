// The oversampling select's list, drawn by the page, in Chromium: the choices and
// their order, picking by mouse (click, and press-drag-release from the select),
// the keys of a select's list (arrows, Home/End, Enter, Escape, type-ahead), and
// what closes it. The select keeps its value and its change event.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./support/browser.mjs";
import { typeAheadIndex } from "../../web/src/script/type-ahead.js";

const CHOICES = ["OFF", "2x", "4x", "8x", "16x", "32x"];

let s;
before(async () => { s = await openPage(); });
after(async () => { await s?.close(); });

async function fresh() {
    await s.page.reload({ waitUntil: "load" });
    await s.page.waitForFunction(() => window.__VarloLoadMarks && window.__VarloLoadMarks.tInitEnd !== undefined);
    await s.page.evaluate(() => {
        window.__changes = [];
        document.getElementById("osSel").addEventListener("change", (e) => window.__changes.push(e.target.value));
    });
    return s.page;
}

const look = (page) => page.evaluate(() => {
    const list = document.getElementById("osSelList");
    const rows = [...list.querySelectorAll(".sel-opt")];
    return {
        open: !list.hidden,
        expanded: document.getElementById("osSel").getAttribute("aria-expanded"),
        rows: rows.map((r) => r.textContent),
        current: rows.filter((r) => r.classList.contains("current")).map((r) => r.textContent),
        active: rows.filter((r) => r.classList.contains("active")).map((r) => r.textContent),
        focused: list.contains(document.activeElement) ? document.activeElement.textContent : document.activeElement.id || document.activeElement.tagName,
        value: document.getElementById("osSel").value,
        model: window.__VarloGetState().oversampling,
        status: document.getElementById("statusOs").textContent,
        changes: window.__changes,
    };
});

async function pressSelect(page) {
    const b = await page.locator("#osSel").boundingBox();
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await page.mouse.down();
    await page.mouse.up();
}

async function rowCentre(page, i) {
    const b = await page.locator("#osSelList .sel-opt").nth(i).boundingBox();
    return [b.x + b.width / 2, b.y + b.height / 2];
}

test("a press opens the page's list under the select, and a click on a choice picks it", async () => {
    const p = await fresh();
    await pressSelect(p);
    let l = await look(p);
    assert.deepEqual([l.open, l.expanded, l.rows, l.current, l.active, l.focused], [true, "true", CHOICES, ["OFF"], ["OFF"], "OFF"]);
    const geometry = await p.evaluate(() => {
        const sel = document.getElementById("osSel").getBoundingClientRect(), list = document.getElementById("osSelList").getBoundingClientRect();
        return { below: list.top >= sel.bottom, left: Math.abs(list.left - sel.left), width: Math.abs(list.width - sel.width) };
    });
    assert.deepEqual(geometry, { below: true, left: 0, width: 0 }, "under the select, as wide as it");

    const [x, y] = await rowCentre(p, 2);
    await p.mouse.move(x, y);
    assert.deepEqual((await look(p)).active, ["4x"], "the row under the pointer is the active one");
    await p.mouse.down();
    await p.mouse.up();
    l = await look(p);
    assert.deepEqual([l.open, l.expanded, l.value, l.model, l.status, l.changes], [false, "false", "4x", "4x", "OS 4x", ["4x"]]);
    assert.notEqual(l.focused, "4x", "no focus is left behind");

    // Opened again, the current choice is marked; pressing the select closes it unchanged.
    await pressSelect(p);
    l = await look(p);
    assert.deepEqual([l.open, l.current, l.active], [true, ["4x"], ["4x"]]);
    await pressSelect(p);
    l = await look(p);
    assert.deepEqual([l.open, l.value, l.changes], [false, "4x", ["4x"]]);
});

test("a press on the select dragged onto a choice picks it on release", async () => {
    const p = await fresh();
    const b = await p.locator("#osSel").boundingBox();
    await p.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await p.mouse.down();
    const [x, y] = await rowCentre(p, 4);
    await p.mouse.move(x, y, { steps: 4 });
    await p.mouse.up();
    const l = await look(p);
    assert.deepEqual([l.open, l.value, l.model, l.changes], [false, "16x", "16x", ["16x"]]);
});

// [keys after opening with a press, value after, list still open]
const KEYS = [
    [["ArrowDown", "ArrowDown", "Enter"], "4x", false],
    [["ArrowDown", "ArrowUp", "ArrowUp", "Enter"], "OFF", false],
    [["End", "Enter"], "32x", false],
    [["End", "Home", "Enter"], "OFF", false],
    [["PageDown", "ArrowDown", "Enter"], "32x", false],
    [["ArrowDown", "Escape"], "OFF", false],
    [["1", "Enter"], "16x", false],
    [["3", "Enter"], "32x", false],
    [["8", "Enter"], "8x", false],
    [["ArrowDown", "ArrowDown"], "OFF", true],
];

test("the keys of a select's list", async () => {
    for (const [keys, value, open] of KEYS) {
        const p = await fresh();
        await pressSelect(p);
        for (const k of keys) await p.keyboard.press(k);
        const l = await look(p);
        assert.deepEqual([l.value, l.model, l.open], [value, value, open], keys.join(" "));
        assert.deepEqual(l.changes, value === "OFF" ? [] : [value], keys.join(" ") + ": change fired only for another choice");
    }
});

test("a press outside closes the list unchanged; Enter on the focused select opens it and Escape gives the focus back", async () => {
    const p = await fresh();
    await pressSelect(p);
    await p.keyboard.press("ArrowDown");
    await p.mouse.click(300, 500);
    let l = await look(p);
    assert.deepEqual([l.open, l.value, l.changes], [false, "OFF", []]);

    await p.evaluate(() => document.getElementById("osSel").focus());
    await p.keyboard.press("Enter");
    l = await look(p);
    assert.deepEqual([l.open, l.focused, l.value], [true, "OFF", "OFF"]);
    await p.keyboard.press("ArrowDown");
    await p.keyboard.press("Escape");
    l = await look(p);
    assert.deepEqual([l.open, l.focused, l.value, l.changes], [false, "osSel", "OFF", []]);
    // Enter on the current choice closes the list, gives the focus back to the
    // select and, let go there, does not open the list again.
    await p.keyboard.press("Enter");
    await p.keyboard.press("Enter");
    l = await look(p);
    assert.deepEqual([l.open, l.focused, l.value, l.changes], [false, "osSel", "OFF", []]);
    // Enter on another choice picks it; the change takes the focus off the select,
    // as the page does after every select's change.
    await p.keyboard.press("Enter");
    await p.keyboard.press("ArrowDown");
    await p.keyboard.press("Enter");
    l = await look(p);
    assert.deepEqual([l.open, l.focused, l.value, l.changes], [false, "BODY", "2x", ["2x"]]);

    // A value set by the host is the one marked when the list opens.
    await p.evaluate(() => { document.getElementById("osSel").value = "8x"; });
    await pressSelect(p);
    assert.deepEqual((await look(p)).current, ["8x"]);
});

test("type-ahead: a prefix, one key again and again, or no match", () => {
    const rows = [
        // [labels, current, typed, index]
        [CHOICES, 0, "1", 4], [CHOICES, 0, "3", 5], [CHOICES, 4, "o", 0], [CHOICES, 0, "o", 0],
        [CHOICES, 0, "16", 4], [CHOICES, 0, "13", -1], [CHOICES, 0, "", -1], [CHOICES, 0, "O", 0],
        [["Alpha", "Beta", "Bravo", "Bingo"], 0, "b", 1], [["Alpha", "Beta", "Bravo", "Bingo"], 1, "b", 2],
        [["Alpha", "Beta", "Bravo", "Bingo"], 3, "b", 1], [["Alpha", "Beta", "Bravo", "Bingo"], 1, "bb", 2],
        [["Alpha", "Beta", "Bravo", "Bingo"], 0, "br", 2],
    ];
    for (const [labels, current, typed, want] of rows) {
        assert.equal(typeAheadIndex(labels, current, typed), want, `${labels} ${current} "${typed}"`);
    }
});

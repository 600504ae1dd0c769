// The oversampling menu in jalv, opened and picked with real clicks, with and
// without a window manager: the list shows its six choices inside the editor (no
// window of its own that a host's set-up could leave empty), and the third row
// gives the plug-in 4x (the plug-in reports it as a change of its parameter);
// its keys pick as a select's do and stay in the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage } from "../web/support/browser.mjs";
import { crop, descendants, distinctColours, inset, windowInfo, windowTree, xdotool } from "./support/x11.mjs";
import { hostTestsSkipReason, startJalvSession, waitFor } from "./support/jalv-session.mjs";

const skip = hostTestsSkipReason();
const CHOICES = ["OFF", "2x", "4x", "8x", "16x", "32x"];

// Where the select, its open list and the list's rows are at a window size: the
// same page laid out in Chromium with the list opened.
async function listLayout({ width, height }) {
    const h = await openPage({ width, height });
    try {
        const select = await h.page.locator("#osSel").boundingBox();
        await h.page.mouse.click(select.x + select.width / 2, select.y + select.height / 2);
        const list = await h.page.locator("#osSelList").boundingBox();
        const rows = [];
        for (let i = 0; i < CHOICES.length; ++i) {
            const b = await h.page.locator("#osSelList .sel-opt").nth(i).boundingBox();
            rows.push({ ...b, cx: b.x + b.width / 2, cy: b.y + b.height / 2 });
        }
        return { select: { ...select, cx: select.x + select.width / 2, cy: select.y + select.height / 2 }, list, rows };
    } finally {
        await h.close();
    }
}

// Runs of pixel rows holding text (bright pixels) inside an image: one per line of text.
function textLines(image) {
    let lines = 0, inLine = false;
    for (let y = 0; y < image.height; ++y) {
        let bright = false;
        for (let x = 0; x < image.width && !bright; ++x) {
            const at = 3 * (y * image.width + x);
            bright = 0.299 * image.rgb[at] + 0.587 * image.rgb[at + 1] + 0.114 * image.rgb[at + 2] > 170;
        }
        if (bright && !inLine) lines++;
        inLine = bright;
    }
    return lines;
}

// Windows of the page's helper shown outside jalv's window (a popup of its own).
function helperPopups(s) {
    const inside = new Set(descendants(windowTree(s.display).find((n) => n.id === s.windows.jalv)).map((n) => n.id));
    return windowTree(s.display).filter((n) => n.className === "varlo-webview-helper" && !inside.has(n.id) && n.width > 10 && n.height > 10)
        .filter((n) => windowInfo(s.display, n.id)?.mapState === "IsViewable");
}

for (const windowManager of [true, false]) {
    test(`the oversampling menu shows its six choices and the third gives 4x (${windowManager ? "with" : "without"} a window manager)`,
        { skip, timeout: 900000 }, async () => {
            const s = await startJalvSession({ windowManager });
            try {
                await s.waitForPageDrawn();
                const layout = await listLayout(s.geometry());
                // Inside the list's border: its rows and the space around them.
                const listInside = inset(layout.list, 3);
                const openList = async () => {
                    await s.click(layout.select.cx, layout.select.cy);
                    return waitFor(() => {
                        const shown = crop(s.capture(), listInside);
                        return textLines(shown) === CHOICES.length && shown;
                    }, { timeoutMs: 60000, intervalMs: 200, what: "the list to show" });
                };
                const pick = async (row) => {
                    const mark = s.mark();
                    await s.click(layout.rows[row].cx, layout.rows[row].cy);
                    return s.waitForMessage({ since: mark, direction: "toUi", property: "oversampling", test: (m) => m.value === row, timeoutMs: 10000 })
                        .catch(() => null);
                };

                // The page sends nothing until it has the plug-in's values: pick 2x
                // and OFF in turn until a pick reaches the plug-in.
                let attempt = 0;
                await waitFor(async () => {
                    await openList();
                    return pick(attempt++ % 2 === 0 ? 1 : 0);
                }, { timeoutMs: 300000, intervalMs: 500, what: () => `a pick to reach the plug-in (${attempt} picks; last messages:\n${s.recentMessages()})` });
                if (attempt % 2 === 1) {
                    await openList();
                    assert.ok(await pick(0), "back to OFF");
                }

                // The pointer rests on the empty middle of the header, so nothing under
                // the list shows a hover when the list is compared closed and closed again.
                const rest = () => xdotool(s.display, ["mousemove", "--window", String(s.windows.page), "600", "12"]);
                rest();
                const closed = await s.waitForSettledCrop(listInside, { apartMs: 300, timeoutMs: 30000, what: "the closed list's place to settle" });
                const shown = await openList();
                assert.equal(textLines(shown), 6, "six rows of text");
                assert.ok(distinctColours(shown) > 20, `the list is drawn, not one colour (${distinctColours(shown)} colours)`);
                assert.deepEqual(helperPopups(s).map((n) => `${n.width}x${n.height}`), [], "no window of the helper's own outside jalv's");

                const picked = await pick(2);
                assert.ok(picked, "the third row gives the plug-in 4x");
                assert.equal(picked.value, 2);
                rest();
                await waitFor(() => crop(s.capture(), listInside).rgb.equals(closed), { timeoutMs: 30000, what: "the list to close" });

                // Its keys: one up from 4x and Return gives 2x; none of them reaches the host.
                await openList();
                const keys = await s.keyObserver();
                const mark = s.mark();
                await s.key("Up", "Return");
                const byKeys = await s.waitForMessage({ since: mark, direction: "toUi", property: "oversampling", test: (m) => m.value === 1, timeoutMs: 30000 })
                    .catch(() => null);
                const reachedHost = await keys.stop();
                assert.ok(byKeys, "Up and Return in the list give the plug-in 2x");
                assert.deepEqual(reachedHost.map((e) => `${e.type} ${e.key}`), [], "the list's keys stay in the page");
                assert.ok(s.alive());
            } finally {
                await s.stop();
            }
        });
}

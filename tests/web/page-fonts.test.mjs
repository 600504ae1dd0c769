// Text first shows in the fallback fonts; when the page's own fonts arrive, the
// steppers and the preset box are measured again in them, and the face ends as
// if the fonts had been there from the start. Only the rows holding a stepper
// or the preset box take the new widths: no other box moves or changes size.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, STILL_BOXES, nextFrame } from "./support/browser.mjs";

const STILL = STILL_BOXES + ", .screen";
// The rows whose boxes follow a measured width.
const MEASURED_ROWS = ".an-head, .bhead, .bmode, .fbody, .agc-head";

const rects = (page) => page.evaluate(([sel, rows]) => [...document.querySelectorAll(sel)]
    .filter((e) => !e.closest(".overlay"))
    .map((e) => {
        const r = e.getBoundingClientRect();
        return { box: (e.id || e.className) + "@" + [r.x, r.y, r.width, r.height].map((v) => v.toFixed(2)).join(","), inRow: !!e.closest(rows) };
    }), [STILL, MEASURED_ROWS]);

test("late fonts: the measured widths follow them, nothing else moves, and the face ends as with the fonts at once", async () => {
    const atOnce = await openPage();
    let reference;
    try {
        reference = await rects(atOnce.page);
    } finally {
        await atOnce.close();
    }

    const s = await openPage({ holdFonts: true });
    try {
        const statuses = () => s.page.evaluate(() => [...document.fonts].map((f) => f.status));
        assert.ok((await statuses()).every((st) => st !== "loaded"), "fonts are still on their way");
        const before = await rects(s.page);
        s.server.release();
        await s.page.evaluate(() => document.fonts.ready);
        await s.page.waitForFunction(() => [...document.fonts].every((f) => f.status === "loaded"));
        await nextFrame(s.page);
        const after = await rects(s.page);

        assert.ok(before.length > 100);
        assert.deepEqual(after.map((r) => r.box), reference.map((r) => r.box), "the same face as with the fonts at once");
        const outside = (list) => list.filter((r) => !r.inRow).map((r) => r.box);
        assert.ok(outside(before).length > 40);
        assert.deepEqual(outside(after), outside(before), "boxes outside the measured rows stay put");
        // the fallback font is wider, so the first measure differed: the second one counted
        assert.notDeepEqual(after.map((r) => r.box), before.map((r) => r.box));
        assert.deepEqual(s.errors, []);
    } finally {
        s.server.release();
        await s.close();
    }
});

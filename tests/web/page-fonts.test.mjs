// Text first shows in the fallback fonts; when the page's own fonts arrive, only
// glyphs change: no box moves or changes size.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, STILL_BOXES, nextFrame } from "./support/browser.mjs";

const STILL = STILL_BOXES + ", .screen";

test("boxes stay put when the fonts arrive", async () => {
    const s = await openPage({ holdFonts: true });
    try {
        const rects = () => s.page.evaluate((sel) => [...document.querySelectorAll(sel)]
            .filter((e) => !e.closest(".overlay"))
            .map((e) => { const r = e.getBoundingClientRect(); return (e.id || e.className) + "@" + [r.x, r.y, r.width, r.height].map((v) => v.toFixed(2)).join(","); }), STILL);
        const statuses = () => s.page.evaluate(() => [...document.fonts].map((f) => f.status));
        assert.ok((await statuses()).every((st) => st !== "loaded"), "fonts are still on their way");
        const before = await rects();
        s.server.release();
        await s.page.evaluate(() => document.fonts.ready);
        await s.page.waitForFunction(() => [...document.fonts].every((f) => f.status === "loaded"));
        await nextFrame(s.page);
        assert.ok(before.length > 100);
        assert.deepEqual(await rects(), before);
        assert.deepEqual(s.errors, []);
    } finally {
        s.server.release();
        await s.close();
    }
});

// The editor in jalv, the LV2 host most Linux hosts resemble (suil embedding
// the plug-in's X11 UI in GTK): the page loads and draws, and the session's own
// tools see what they are for (the test's frame counter, the window's states).
import { test } from "node:test";
import assert from "node:assert/strict";
import { distinctColours } from "./support/x11.mjs";
import { hostTestsSkipReason, startJalvSession, waitFor } from "./support/jalv-session.mjs";

const skip = hostTestsSkipReason();

test("the page loads and draws inside jalv's window", { skip, timeout: 600000 }, async () => {
    const s = await startJalvSession();
    try {
        const jalv = s.geometry(s.windows.jalv), page = s.geometry(s.windows.page);
        assert.ok(page.x >= jalv.x && page.y >= jalv.y && page.x + page.width <= jalv.x + jalv.width
            && page.y + page.height <= jalv.y + jalv.height, "the page's window lies inside jalv's");
        // A drawn face has many colours; a blank or one-colour window has one or two.
        const colours = await waitFor(() => {
            const n = distinctColours(s.capture());
            return n > 200 && n;
        }, { timeoutMs: 180000, intervalMs: 500, what: "the page to draw" });
        assert.ok(colours > 200);
        assert.ok(s.alive(), "jalv still runs");

        // The frame counter sees the page draw what a click changed.
        const frames = await s.frameCounter();
        await s.clickElementAndWaitForChange("#deltaBtn");
        await waitFor(() => frames.count() > 0, { timeoutMs: 30000, what: "a frame after the click" });
        await frames.stop();
        await s.clickElementAndWaitForChange("#deltaBtn");

        // Minimised and shown again, as a window manager does it.
        await s.minimise();
        assert.notEqual(s.geometry(s.windows.page).mapState, "IsViewable");
        await s.restore();
        assert.equal(s.geometry(s.windows.page).mapState, "IsViewable");
        assert.ok(s.alive(), "jalv still runs");
    } finally {
        await s.stop();
    }
});

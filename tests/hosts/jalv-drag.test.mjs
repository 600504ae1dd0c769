// A band node dragged in jalv: every move shows the new gain in the curve, the
// band's GAIN field and the status bar, and the web view draws from the curve
// down to the status bar, never the whole plot again (without a GPU a repaint
// of the whole face per move is what held a drag to a few frames a second).
// Rectangles drawn are placed, never timed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { bandTwoNode } from "./support/page-layout.mjs";
import { drawnRectangles, xdotool } from "./support/x11.mjs";
import { hostTestsSkipReason, startJalvSession, waitFor } from "./support/jalv-session.mjs";

const skip = hostTestsSkipReason();

const overlaps = (r, box) => r.x < box.x + box.width && box.x < r.x + r.width && r.y < box.y + box.height && box.y < r.y + r.height;

test("a node drag draws the curve, the GAIN field and the status bar, not the whole plot", { skip, timeout: 900000 }, async () => {
    const s = await startJalvSession();
    try {
        await s.waitForPageReady();
        await s.clickElement("#statusReadout");
        const boxes = await s.layout(["#analyzer", "#band2Gain", "#statusReadout"]);
        const { width, height } = s.geometry(s.windows.page);
        const node = await bandTwoNode({ width, height });
        const at = (y) => ["mousemove", "--window", String(s.windows.page), String(Math.round(node.x)), String(Math.round(y))];

        // The press solos the band and dims the other cards: that is drawn once,
        // before the moves are watched.
        xdotool(s.display, at(node.y));
        xdotool(s.display, ["mousedown", "1"]);
        await waitFor(async () => (await s.countFrames(1000)) === 0, { timeoutMs: 180000, intervalMs: 0, what: "the press to be drawn" });

        // Up by 3 pixels a move, each move waited for until it is drawn.
        const rects = await drawnRectangles(s.display, s.windows.page);
        const moves = 8, step = 3;
        for (let i = 1; i <= moves; i++) {
            const before = rects.count();
            xdotool(s.display, at(node.y - step * i));
            await waitFor(() => rects.count() > before, { timeoutMs: 60000, what: `move ${i} to be drawn` });
        }
        await waitFor(async () => (await s.countFrames(1000)) === 0, { timeoutMs: 180000, intervalMs: 0, what: "the last move to be drawn" });
        const all = await rects.stop();
        xdotool(s.display, ["mouseup", "1"]);

        // The node ends 24 pixels above 0 dB and the curve's glow reaches 20
        // pixels beyond it: the plot's top quarter lies outside all a move changes.
        const plot = boxes["#analyzer"];
        const plotTop = { x: plot.x, y: plot.y, width: plot.width, height: plot.height / 4 };
        assert.ok(node.y - step * moves - 30 > plotTop.y + plotTop.height, "the moves stay below the plot's top quarter");
        const over = all.filter((r) => overlaps(r, plotTop));
        assert.equal(over.length, 0, `the plot's top quarter drawn during the drag: ${JSON.stringify(over.slice(0, 3))}`);
        // Every move draws the gain it sets, in the field and in the status bar.
        assert.ok(all.some((r) => overlaps(r, boxes["#band2Gain"])), "the GAIN field drawn");
        assert.ok(all.some((r) => overlaps(r, boxes["#statusReadout"])), "the status bar drawn");
        assert.ok(s.alive(), "jalv still runs");
    } finally {
        await s.stop();
    }
});

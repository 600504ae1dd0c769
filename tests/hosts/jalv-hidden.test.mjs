// What an open editor costs in jalv while nothing changes or nobody can see it:
// an idle editor with silent input draws nothing; a minimised one lets its page
// and helper go (no drawing, no CPU), and shown again it loads the page afresh
// with the values the host holds. Drawings are counted, never timed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { crop, inset } from "./support/x11.mjs";
import { hostTestsSkipReason, sleep, startJalvSession, waitFor } from "./support/jalv-session.mjs";
import { processTree } from "./support/processes.mjs";

const skip = hostTestsSkipReason();

const webProcesses = (s) => processTree(s.procs.jalv.pid).filter((p) => p.comm !== "jalv.gtk3" && !p.comm.startsWith("jalv"));

// Drawings into the editor over `periods` stretches of `ms`, once it has been
// still for one: an editor that keeps drawing never gets there.
async function drawingsOnceStill(s, window, { periods, ms = 1000 }) {
    const quiet = async () => (await s.countFrames(ms, window)) === 0;
    await waitFor(() => quiet(), { timeoutMs: 180000, intervalMs: 0, what: "the editor to stop drawing" });
    let drawings = 0;
    for (let i = 0; i < periods; i++) drawings += s.countFrames(ms, window);
    return drawings;
}

test("an idle editor with silent input draws nothing", { skip, timeout: 900000 }, async () => {
    const s = await startJalvSession();
    try {
        await s.waitForPageReady();
        // The field typed into is left, so no caret blinks.
        await s.clickElement("#statusReadout");
        // Nothing reaches the plug-in's input under JACK's dummy driver: silence.
        assert.equal(await drawingsOnceStill(s, s.windows.plugin, { periods: 8 }), 0, "drawings while idle");

        // It does draw what changes.
        const frames = await s.frameCounter(s.windows.plugin);
        await s.clickElementAndWaitForChange("#deltaBtn");
        await waitFor(() => frames.count() > 0, { timeoutMs: 30000, what: "a drawing after the click" });
        await frames.stop();
        assert.ok(s.alive(), "jalv still runs");
    } finally {
        await s.stop();
    }
});

test("a minimised editor lets its page go and shows it again with the host's values", { skip, timeout: 900000 }, async () => {
    const s = await startJalvSession();
    try {
        await s.waitForPageReady();
        // The field's inside: its rounded corners are antialiased a little differently
        // from one load of the page to the next, its text is not.
        const well = (await s.layout(["#outGainInput"]))["#outGainInput"];
        const gain = inset(well, 6, 5);
        const shownAtStart = crop(s.capture(), gain).rgb;

        // OUTPUT GAIN set from the page, and the field left: the host holds 4 dB.
        const mark = s.mark();
        await s.clickElementAndWaitForChange("#outGainInput");
        await s.type("4");
        await s.key("Return");
        await s.waitForMessage({ since: mark, direction: "toUi", property: "output_gain", test: (m) => m.value === 4 });
        await s.clickElement("#statusReadout");
        const shownBefore = await s.waitForSettledCrop(gain, { differentFrom: shownAtStart, what: "the field to show 4 dB" });

        const helpers = webProcesses(s).filter((p) => p.comm.startsWith("varlo-webview"));
        const pageHelper = helpers.find((p) => processTree(p.pid).some((c) => /WebKitWebProces/.test(c.comm)));
        await s.minimise();

        // Its page and the helper showing it go; whatever stays (a spare helper
        // waiting for the next page) costs next to nothing, and nothing draws.
        await waitFor(() => !processTree(s.procs.jalv.pid).some((p) => p.pid === pageHelper?.pid),
            { timeoutMs: 60000, what: "the page's helper to go" });
        const before = new Map(webProcesses(s).map((p) => [p.pid, p.ticks]));
        const drawings = await s.countFrames(8000, s.windows.jalv);
        const used = webProcesses(s).reduce((sum, p) => sum + p.ticks - (before.get(p.pid) ?? 0), 0);
        assert.equal(drawings, 0, "drawings while minimised");
        // Clock ticks of 10 ms in 8 s: a page still drawing spends hundreds.
        assert.ok(used <= 20, `the web view's processes used ${used} clock ticks while minimised`);
        assert.ok(s.alive(), "jalv still runs");

        // Shown again: a new page, with the host's 4 dB.
        await s.restore();
        s.windows = await waitFor(() => s.findWindows(), { timeoutMs: 120000, what: "the page shown again" });
        await s.waitForPageDrawn();
        await waitFor(() => crop(s.capture(), gain).rgb.equals(shownBefore), { timeoutMs: 120000, what: "OUTPUT GAIN to show 4 dB again" });

        // And it takes input as before.
        const again = s.mark();
        await s.clickElementAndWaitForChange("#outGainInput");
        await s.type("0");
        await s.key("Return");
        await s.waitForMessage({ since: again, direction: "toUi", property: "output_gain", test: (m) => m.value === 0 });
        assert.ok(s.alive(), "jalv still runs");
    } finally {
        await s.stop();
    }
});

test("an editor minimised and shown again in quick succession ends showing its page", { skip, timeout: 900000 }, async () => {
    const s = await startJalvSession();
    try {
        await s.waitForPageDrawn();
        for (let i = 0; i < 6; i++) {
            await s.minimise();
            await sleep(i * 150);
            await s.restore();
            await sleep((5 - i) * 150);
        }
        s.windows = await waitFor(() => s.findWindows(), { timeoutMs: 120000, what: "the page shown" });
        await s.waitForPageReady();
        assert.ok(s.alive(), "jalv still runs");
    } finally {
        await s.stop();
    }
});

// An edit made on the page changes what the host saves, and an LV2 host learns
// that only from a state:StateChanged message on the plug-in's output (a host
// marks its session as modified on it): a typed value, a preset stepped to and
// a node drag each send one, a drag only a few a second, and an editor left
// alone sends none.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { bandTwoNode } from "./support/page-layout.mjs";
import { sets } from "./support/jalv-dump.mjs";
import { xdotool } from "./support/x11.mjs";
import { hostTestsSkipReason, sleep, startJalvSession, waitFor } from "./support/jalv-session.mjs";

const skip = hostTestsSkipReason();
const STATE_CHANGED = { direction: "toUi", type: "state:StateChanged" };
// The plug-in tells its host at most once per this many milliseconds.
const NOTICE_INTERVAL_MS = 250;
let s = null;

before(async () => {
    if (skip) return;
    s = await startJalvSession();
    await s.waitForPageReady();
    // What getting ready typed has been told; from here on the editor is left alone.
    await sleep(2 * NOTICE_INTERVAL_MS);
});

after(async () => {
    if (s) await s.stop();
});

const noticesSince = (mark) => s.messagesSince(mark, STATE_CHANGED);
const waitForNotice = (mark, what) => s.waitForMessage({ since: mark, ...STATE_CHANGED, timeoutMs: 30000 })
    .catch(() => assert.fail(`${what} sent no state:StateChanged; last messages:\n${s.recentMessages()}`));

test("an editor left alone tells the host of no change", { skip, timeout: 120000 }, async () => {
    const mark = s.mark();
    await sleep(3000);
    assert.deepEqual(noticesSince(mark).map((m) => m.text), []);
});

test("a value typed on the page tells the host its state changed", { skip, timeout: 300000 }, async () => {
    const mark = s.mark();
    await s.clickElementAndWaitForChange("#band1Gain");
    await s.type("4");
    await s.key("Return");
    await s.waitForMessage({ since: mark, direction: "toUi", property: "band1_gain", test: (m) => Math.abs(m.value - 4) < 0.01, timeoutMs: 30000 });
    await waitForNotice(mark, "a typed value");
    assert.ok(s.alive());
});

test("a node drag tells the host a few times a second, the last time after its last move", { skip, timeout: 300000 }, async (t) => {
    const { width, height } = s.geometry(s.windows.page);
    const node = await bandTwoNode({ width, height });
    const at = (y) => ["mousemove", "--window", String(s.windows.page), String(Math.round(node.x)), String(Math.round(y))];

    await sleep(2 * NOTICE_INTERVAL_MS);
    const mark = s.mark();
    const started = Date.now();
    xdotool(s.display, at(node.y));
    xdotool(s.display, ["mousedown", "1"]);
    const moves = 60;
    for (let i = 1; i <= moves; i++) {
        xdotool(s.display, at(node.y - i));
        await sleep(15);
    }
    xdotool(s.display, ["mouseup", "1"]);

    // Every value the drag set has reached the host once the values stop coming.
    const gainSets = () => sets(s.messagesSince(mark), "band2_gain", "toUi").length;
    await waitFor(async () => {
        const before = gainSets();
        await sleep(1000);
        return before > 0 && gainSets() === before;
    }, { timeoutMs: 60000, intervalMs: 0, what: "the drag's values to reach the host" });
    await sleep(2 * NOTICE_INTERVAL_MS);
    const elapsed = Date.now() - started;

    const all = s.messagesSince(mark);
    const notices = all.filter((m) => m.type === "state:StateChanged");
    const lastGain = all.findLast((m) => m.type === "patch:Set" && m.property === "band2_gain");
    t.diagnostic(`${notices.length} notices in ${elapsed} ms for ${gainSets()} values`);
    assert.ok(gainSets() >= 10, `the drag set band 2's gain ${gainSets()} times`);
    assert.ok(notices.length >= 1, "the drag told the host");
    assert.ok(notices.length <= Math.floor(elapsed / NOTICE_INTERVAL_MS) + 1,
        `${notices.length} notices in ${elapsed} ms for ${gainSets()} values`);
    assert.ok(notices.at(-1).seq > lastGain.seq, "a notice follows the drag's last value");
    assert.ok(s.alive());
});

// Last: the preset moves band II's node away from where the drag looks for it.
test("a preset stepped to on the page tells the host its state changed", { skip, timeout: 300000 }, async () => {
    await sleep(2 * NOTICE_INTERVAL_MS);
    const mark = s.mark();
    await s.clickElement("#presetNext");
    await waitForNotice(mark, "a preset step");
    assert.ok(s.alive());
});

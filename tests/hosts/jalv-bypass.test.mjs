// BYPASS in jalv: pressed on the page it holds and is reported to the host
// once, as read from jalv's -d dump. (The host's own bypass, the plug-in's
// "enabled" port, which jalv does not offer, is checked in tests/host.)
import { test } from "node:test";
import assert from "node:assert/strict";
import { hostTestsSkipReason, sleep, startJalvSession } from "./support/jalv-session.mjs";

const skip = hostTestsSkipReason();
// Long enough for a few hundred audio blocks (512 frames at 48 kHz): the old
// fault reported the value on every block.
const QUIET_MS = 4000;

const bypassReports = (s, since) => s.messagesSince(since, { direction: "toUi", type: "patch:Set", property: "bypass" }).map((m) => m.value);

test("BYPASS pressed on the page holds and is reported once, each way", { skip, timeout: 600000 }, async () => {
    const s = await startJalvSession();
    try {
        await s.waitForPageReady();
        let mark = s.mark();
        await sleep(QUIET_MS);
        assert.deepEqual(bypassReports(s, mark), [], "reports of a bypass nobody changed");

        for (const value of [1, 0]) {
            mark = s.mark();
            await s.clickElementAndWaitForChange("#bypassBtn");
            await s.waitForMessage({ since: mark, direction: "toUi", property: "bypass", test: (m) => m.value === value });
            await sleep(QUIET_MS);
            assert.deepEqual(bypassReports(s, mark), [value], `BYPASS ${value ? "on" : "off"}: what the plug-in reported`);
        }
        assert.ok(s.alive());
    } finally {
        await s.stop();
    }
});

// A state the host restores while the editor is open: a preset from jalv's own
// Presets menu (an LV2 preset holding a saved state of the plug-in) brings back
// its values and the preset selection, and the page then shows that preset's
// name, as it looks when the page itself chose it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { crop, xprop } from "./support/x11.mjs";
import { presetBundleFiles } from "./support/lv2-preset.mjs";
import { hostTestsSkipReason, pluginUri, startJalvSession, waitFor } from "./support/jalv-session.mjs";

const skip = hostTestsSkipReason();

// Golden Hour is the page's preset 3: PULTEC, band 1 a low shelf at 68 Hz.
const GOLDEN = { index: 3, name: "Golden Hour" };
const GOLDEN_VALUES = { type: 2, band1_shape: 1, band1_freq: 68, band1_gain: 5.5 };
// band 1's frequency in each of the first factory presets, to see a load arrive.
const BAND1_FREQ = [80, 75, 52, 68, 100];

test("a preset loaded from jalv's menu while the editor is open shows its name on the page", { skip: skip, timeout: 900000 }, async () => {
    const homeFiles = skip ? {} : presetBundleFiles(pluginUri(), "varlo-host-golden", "Host Golden", { selection: GOLDEN, params: GOLDEN_VALUES });
    const s = await startJalvSession({ homeFiles });
    try {
        await s.waitForPageDrawn();
        const boxes = await s.layout(["#presetNext", "#presetPrev", "#presetDisplay"]);
        const nameBox = () => crop(s.capture(), boxes["#presetDisplay"]).rgb;
        // The name box once it has stopped changing.
        const steadyName = () => waitFor(async () => {
            const a = nameBox();
            await new Promise((r) => setTimeout(r, 300));
            return a.equals(nameBox()) && a;
        }, { timeoutMs: 60000, what: "the preset name to settle" });
        const step = async (button, index) => {
            const mark = s.mark();
            await s.clickElement(button);
            return s.waitForMessage({ since: mark, direction: "toUi", property: "band1_freq", test: (m) => Math.abs(m.value - BAND1_FREQ[index]) < 0.01, timeoutMs: 10000 })
                .catch(() => null);
        };

        // The page loads presets once it has the plug-in's values; until then a
        // step only moves the index. Step on until a load reaches the plug-in.
        let shown = 0;
        await waitFor(async () => {
            shown++;
            return shown < BAND1_FREQ.length && step("#presetNext", shown);
        }, { timeoutMs: 300000, intervalMs: 500, what: "a preset load to reach the plug-in" });
        while (shown !== GOLDEN.index) {
            const next = shown < GOLDEN.index ? shown + 1 : shown - 1;
            assert.ok(await step(next > shown ? "#presetNext" : "#presetPrev", next), `preset ${next} loads`);
            shown = next;
        }
        const goldenByThePage = await steadyName();
        assert.ok(await step("#presetNext", GOLDEN.index + 1), "the next preset loads");
        const other = await steadyName();
        assert.ok(!other.equals(goldenByThePage), "another name shows");

        // jalv's Presets menu: two entries, then a separator and the presets in an
        // order of its own (ours and the plug-in's program). jalv names the preset
        // it applied in its window's title.
        const mark = s.mark();
        const title = () => xprop(s.display, s.windows.jalv, "WM_NAME") || "";
        for (const downs of [2, 3]) {
            await s.activate();
            await s.key("alt+p");
            await s.key(...Array(downs).fill("Down"), "Return");
            const applied = await waitFor(() => title().includes("Host Golden"), { timeoutMs: 20000, what: "jalv to apply Host Golden" })
                .catch(() => false);
            if (applied) break;
        }
        assert.match(title(), /Host Golden/, "jalv applied the preset");
        await s.waitForMessage({ since: mark, direction: "toUi", property: "band1_freq", test: (m) => Math.abs(m.value - 68) < 0.01, timeoutMs: 60000 });
        await waitFor(() => nameBox().equals(goldenByThePage), { timeoutMs: 60000, intervalMs: 200, what: "the page to show Golden Hour" });
        assert.ok(s.alive());
    } finally {
        await s.stop();
    }
});

// The LV2 build under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan,
// as scripts/sanitized-tests.sh builds it) in jalv, with the sanitizer runtime
// preloaded: a short session of what a user does most in the editor must leave
// no report that names our code. Run by scripts/sanitized-tests.sh, not by npm test
// (the release tree has no sanitized bundle).
//   node --test tests/hosts/sanitized-jalv.mjs
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { bandTwoNode } from "./support/page-layout.mjs";
import { readReports, sanitizerEnv } from "./support/sanitizer-reports.mjs";
import { hostTestsSkipReason, startJalvSession, waitFor } from "./support/jalv-session.mjs";

const skip = hostTestsSkipReason();
const root = fileURLToPath(new URL("../../", import.meta.url));
const bundle = join(process.env.VARLO_ASAN_BUILD_DIR || join(root, "build-asan"), "Varlo_artefacts/Release/LV2/Varlo.lv2");

// band 1's frequency in each of the first factory presets, to see a step arrive.
const BAND1_FREQ = [80, 75, 52, 68, 100];

test("a sanitized editor session in jalv leaves no report from our code", { skip, timeout: 1500000 }, async () => {
    const logDir = mkdtempSync(join(tmpdir(), "varlo-sanitized-"));
    const s = await startJalvSession({ bundle, jalvEnv: sanitizerEnv(logDir) });
    try {
        await s.waitForPageReady();
        const arrives = (mark, property, value, timeoutMs = 30000) =>
            s.waitForMessage({ since: mark, direction: "toUi", property, test: (m) => Math.abs(m.value - value) < 0.01, timeoutMs });

        // Typed values, in a band card and the two filters' fields.
        for (const [field, property, value] of [["#band1Gain", "band1_gain", 4.5], ["#hpfFreqInput", "hpf_freq", 45], ["#lpfFreqInput", "lpf_freq", 12000]]) {
            const mark = s.mark();
            await s.clickElementAndWaitForChange(field);
            await s.type(String(value));
            await s.key("Return");
            await arrives(mark, property, value);
        }

        // Band II's node (where the default settings put it) dragged up.
        const node = await bandTwoNode(s.geometry());
        const mark = s.mark();
        await s.drag([node.x, node.y], [node.x, node.y - 60]);
        await s.waitForMessage({ since: mark, direction: "toUi", property: "band2_gain", test: (m) => m.value > 1 });

        // Factory presets stepped forwards and back.
        for (const [button, index] of [["#presetNext", 1], ["#presetNext", 2], ["#presetNext", 3], ["#presetPrev", 2]]) {
            const mark = s.mark();
            await s.clickElement(button);
            await arrives(mark, "band1_freq", BAND1_FREQ[index]);
        }

        // Oversampling one step up its list by keys and back (the preset set its
        // own), and the phase mode both ways.
        for (const keys of [["Down", "Return"], ["Up", "Return"]]) {
            const mark = s.mark();
            await s.clickElementAndWaitForChange("#osSel");
            await s.key(...keys);
            await s.waitForMessage({ since: mark, direction: "toUi", property: "oversampling" });
        }
        for (const button of ["#phaseNext", "#phasePrev"]) {
            const mark = s.mark();
            await s.clickElement(button);
            await s.waitForMessage({ since: mark, direction: "toUi", property: "phase_mode" });
        }

        // Resizes, and the editor minimised and shown again.
        for (const [width, height] of [[1560, 1060], [1400, 1000]]) {
            const before = s.geometry(s.windows.jalv).width;
            await s.resize(width, height);
            await waitFor(() => s.geometry(s.windows.jalv).width !== before, { timeoutMs: 60000, what: `jalv resized towards ${width}x${height}` });
        }
        for (let i = 0; i < 3; ++i) {
            await s.minimise();
            await s.restore();
        }
        // The page's window after a restore may be a new one.
        s.windows = await waitFor(() => s.findWindows(), { timeoutMs: 60000, what: "the page embedded again" });
        await s.waitForPageDrawn();
        assert.ok(s.alive(), "jalv still runs");
    } finally {
        await s.stop();
    }

    const reports = readReports(logDir, s.procs.jalv.stderr);
    for (const r of reports) console.error(`--- ${r.file} (${r.whose})\n${r.text.slice(0, 6000)}`);
    assert.deepEqual(reports.filter((r) => r.whose === "ours").map((r) => r.file), [], "sanitizer reports from our code (above)");
});

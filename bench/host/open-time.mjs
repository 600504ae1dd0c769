// How soon a minimised editor in jalv shows its page again once restored, as a
// user's host runs it (Xvfb, openbox, JACK's dummy backend): the time from the
// restore to the first page pixels on screen, after the editor's area went
// blank. Each restore finds the hidden page gone and the spare helper ready, as
// a user who comes back to a minimised editor does. Prints the figures and the
// load average; not a test.
//   node bench/host/open-time.mjs [restores] [LV2 bundle]
import { readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { processTree, run, sleep, start } from "../../tests/hosts/support/processes.mjs";
import { startJalvSession, waitFor } from "../../tests/hosts/support/jalv-session.mjs";
import { capture, toPpm } from "../../tests/hosts/support/x11.mjs";

const restores = Number(process.argv[2]) || 8;
const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

function firstPixelsProbe() {
    const source = fileURLToPath(new URL("first-pixels.c", import.meta.url));
    const binary = join(tmpdir(), `varlo-first-pixels-${process.pid}`);
    run("cc", ["-O2", "-o", binary, source, "-lX11", "-lXtst"]);
    return binary;
}

// The web view helpers under jalv, and whether each has its web process up.
function helpers(s) {
    const tree = processTree(s.procs.jalv.pid);
    return tree.filter((p) => p.comm.startsWith("varlo-webview"))
        .map((p) => ({ pid: p.pid, warm: tree.some((c) => c.ppid === p.pid && /WebKitWebProces/.test(c.comm)) }));
}

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
};

const probe = firstPixelsProbe();
const s = await startJalvSession(process.argv[3] ? { bundle: process.argv[3] } : {});
try {
    await s.waitForPageReady();
    const area = s.geometry(s.windows.plugin);
    console.log(`jalv, editor ${area.width} x ${area.height}; load average ${loadAverage()}`);
    const times = [];
    const reference = join(tmpdir(), `varlo-open-time-page-${process.pid}.ppm`);
    for (let i = 0; i < restores; i++) {
        // The page as it shows, so the probe knows it from anything else drawn there first.
        writeFileSync(reference, toPpm(capture(s.display, s.windows.plugin)));
        await s.minimise();
        // The hidden page and its helper gone; only the spare, its web process up.
        await waitFor(() => { const h = helpers(s); return h.length === 1 && h[0].warm; },
            { timeoutMs: 60000, what: "the page's helper to go and the spare to be ready" });
        await sleep(3000); // the spare's own blank document loaded
        const before = loadAverage();
        // Started, not run: jalv's dump is read meanwhile.
        const looking = start(probe, [String(area.x), String(area.y), String(area.width), String(area.height), "20000",
            `xdotool windowactivate ${s.windows.jalv}`], { env: { ...s.env, FIRST_PIXELS_REFERENCE: reference } });
        await looking.ended;
        await sleep(50); // its last output read
        const out = looking.stdout;
        const page = /page (\d+)/.exec(out);
        console.log(`restore ${i + 1}: ${page ? page[1] + " ms to the page" : "no page seen: " + out.trim()} (blank at ${/blank (\d+)/.exec(out)?.[1] ?? "-"} ms; load ${before})`);
        if (page) times.push(Number(page[1]));
        s.windows = await waitFor(() => s.findWindows(), { timeoutMs: 60000, what: "the page shown again" });
        await s.waitForPageDrawn();
        await sleep(2000);
    }
    if (times.length)
        console.log(`restore to page: median ${median(times)} ms, ${Math.min(...times)}-${Math.max(...times)} ms over ${times.length}; load average ${loadAverage()}`);
} finally {
    await s.stop();
}

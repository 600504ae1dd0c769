// What an open editor costs in jalv under Xvfb, as a user's host runs it: CPU
// of jalv's whole process tree (jalv, the web view helpers, WebKit's processes)
// over a period, and the drawings into the page's window, with silent input,
// with moving noise at the input, while the host window is minimised, and while
// a band node is dragged with a moving spectrum, with the default curve and with
// heavy ones (each loaded from a saved state). Prints the figures; not a test.
//   node bench/host/editor-cost.mjs [seconds per measurement] [LV2 bundle]
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { cpuSince, cpuSnapshot, DRAGS, dragRate, nodePosition, report as reportWith, reportDrag } from "./node-drag.mjs";
import { run, sleep, start, stop } from "../../tests/hosts/support/processes.mjs";
import { pluginUri, startJalvSession, waitFor } from "../../tests/hosts/support/jalv-session.mjs";
import { presetBundleFiles } from "../../tests/hosts/support/lv2-preset.mjs";

const seconds = Number(process.argv[2]) || 10;
const bundle = process.argv[3];

// CPU over `ms`, with the page's drawings counted meanwhile.
async function measure(s, ms) {
    // Drawings anywhere in the editor: the page's window goes while it is hidden.
    const counter = await s.frameCounter(s.windows.plugin);
    const cpu = cpuSnapshot(s.procs.jalv.pid);
    await sleep(ms);
    const frames = counter.count();
    const used = cpuSince(cpu);
    await counter.stop();
    return { ...used, framesPerSecond: frames / ((Date.now() - cpu.t0) / 1000) };
}

// The host's own process runs the plug-in's audio too; the rest is the editor's web view.
const HOST = "jalv.gtk3";
const report = (what, r) => reportWith(what, r, HOST);

async function dragIn(s, d) {
    const page = s.geometry(s.windows.page);
    const node = await nodePosition(page.width, page.height, d.params, d.band);
    reportDrag(d.what, await dragRate({ display: s.display, env: s.env, page: s.windows.page, rootPid: s.procs.jalv.pid, node, seconds }), HOST);
}

// A JACK client playing moving noise into the plug-in's inputs; answers it and
// the number of inputs connected.
async function startNoise(s) {
    const source = fileURLToPath(new URL("noise-client.c", import.meta.url));
    const binary = join(tmpdir(), `varlo-noise-client-${process.pid}`);
    run("cc", ["-O2", "-o", binary, source, "-ljack", "-lm"]);
    const noise = start(binary, ["varlo-noise"], { env: s.env, stdin: "pipe" });
    await waitFor(() => noise.stdout.includes("ready") || noise.exit, { what: "the noise client" });
    const ports = run("jack_lsp", [], { env: s.env }).stdout.split("\n").filter(Boolean);
    const inputs = ports.filter((p) => /^Varlo:/i.test(p) && /in/i.test(p));
    const outs = ports.filter((p) => p.startsWith("varlo-noise:"));
    const n = Math.min(inputs.length, outs.length);
    for (let i = 0; i < n; i++) run("jack_connect", [outs[i], inputs[i]], { env: s.env });
    await sleep(2000);
    return { noise, inputs: n };
}

const s = await startJalvSession(bundle ? { bundle } : {});
let noise = null;
try {
    const page = s.geometry(s.windows.page);
    console.log(`jalv with the editor: page window ${page.width} x ${page.height}, ${seconds} s per measurement`);
    await sleep(5000); // the page loaded, the spare helper started

    report("idle, silent input", await measure(s, seconds * 1000));

    const started = await startNoise(s);
    noise = started.noise;
    report(`moving spectrum (${started.inputs} inputs)`, await measure(s, seconds * 1000));

    await s.minimise();
    await sleep(2000);
    report("minimised, moving spectrum", await measure(s, seconds * 1000));
    await s.restore();
    // The page came back in a new window.
    s.windows = await waitFor(() => s.findWindows(), { timeoutMs: 60000, what: "the page shown again" });
    await sleep(3000);
    report("restored, moving spectrum", await measure(s, seconds * 1000));

    await dragIn(s, DRAGS[0]);
} finally {
    if (noise) await stop(noise);
    await s.stop();
}

// The other curves, each in a session of its own that starts from a saved state
// holding it (jalv -l reads a preset's Turtle file), with moving noise too.
for (const d of DRAGS.slice(1)) {
    const dir = mkdtempSync(join(tmpdir(), "varlo-bench-curve-"));
    const files = presetBundleFiles(pluginUri(bundle), "curve", "Bench curve", { params: d.params });
    const ttl = join(dir, "curve.ttl");
    writeFileSync(ttl, files[".lv2/curve.lv2/curve.ttl"]);
    const session = await startJalvSession({ ...(bundle ? { bundle } : {}), jalvArgs: ["-l", ttl] });
    let noise = null;
    try {
        await sleep(5000);
        noise = (await startNoise(session)).noise;
        await dragIn(session, d);
    } finally {
        if (noise) await stop(noise);
        await session.stop();
        rmSync(dir, { recursive: true, force: true });
    }
}

// Replays the conversation recorded by the C++ protocol test (fixtures/
// bridge-conversation.json) over the real frontend library in Chromium: the
// library must send exactly the messages the C++ side was tested with, and the
// scripts the C++ side produced must bring the library's states to the values
// the host holds.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { bundleJuce } from "../../web/build-page.mjs";
import { ARGS, GENEROUS_MS } from "../web/support/browser.mjs";

const root = fileURLToPath(new URL("../..", import.meta.url));
const fixture = JSON.parse(readFileSync(join(root, "tests/webview/fixtures/bridge-conversation.json"), "utf8"));
const pageUrl = "http://varlo.test/";

let browser;
let profile;
let libraryBundle;

before(async () => {
    libraryBundle = bundleJuce();
    profile = mkdtempSync(join(tmpdir(), "varlo-chromium-"));
    browser = await chromium.launchPersistentContext(profile, {
        executablePath: "/usr/bin/chromium",
        args: ARGS,
        timeout: GENEROUS_MS,
    });
    browser.setDefaultTimeout(GENEROUS_MS);
});

after(async () => {
    await browser?.close();
    if (profile) rmSync(profile, { recursive: true, force: true });
});

async function openPage() {
    const page = await browser.newPage();
    await page.addInitScript({ content: fixture.startupScript });
    await page.route(pageUrl, (route) => route.fulfill({
        contentType: "text/html",
        body: `<!doctype html><html><body><script>${libraryBundle.replace(/<\/script/gi, "<\\/script")}</script></body></html>`,
    }));
    await page.goto(pageUrl);
    return page;
}

const takeSent = (page) => page.evaluate(() => {
    const sent = window.__varloSent || [];
    window.__varloSent = [];
    return sent;
});

function assertSameJson(actual, expected, where) {
    const a = JSON.parse(actual);
    const e = JSON.parse(expected);
    const compare = (x, y, path) => {
        if (typeof x === "number" && typeof y === "number") {
            assert.ok(Math.abs(x - y) <= 1e-9 * Math.max(1, Math.abs(y)), `${where}: ${path} is ${x}, expected ${y}`);
            return;
        }
        if (x && y && typeof x === "object" && typeof y === "object") {
            assert.deepEqual(Object.keys(x).sort(), Object.keys(y).sort(), `${where}: keys of ${path}`);
            for (const k of Object.keys(y)) compare(x[k], y[k], `${path}.${k}`);
            return;
        }
        assert.equal(x, y, `${where}: ${path}`);
    };
    compare(a, e, "message");
}

test("the frontend library and the C++ side speak the same protocol", async () => {
    const page = await openPage();
    await page.evaluate(() => {
        window.__calls = [];
        window.__valueEvents = 0;
        Juce.getSliderState("gain").valueChangedEvent.addListener(() => window.__valueEvents++);
    });

    const loadSteps = fixture.steps.filter((s) => s.do[0] === "load");
    const sentAtLoad = await takeSent(page);
    assert.equal(sentAtLoad.length, loadSteps.length, "one initial-update request per relay");
    loadSteps.forEach((step, i) => assertSameJson(sentAtLoad[i], step.page, `load message ${i}`));

    for (const step of fixture.steps) {
        const [kind] = step.do;
        if (kind !== "load" && kind !== "host") {
            await page.evaluate(([kind, name, ...rest]) => {
                if (kind === "call") {
                    window.__calls.push(Juce.getNativeFunction(name)(...rest));
                    return;
                }
                const state = kind === "slider" ? Juce.getSliderState(name)
                            : kind === "toggle" ? Juce.getToggleState(name)
                            : Juce.getComboBoxState(name);
                const [method, ...args] = rest;
                state[method](...args);
            }, step.do);
            const sent = await takeSent(page);
            assert.equal(sent.length, 1, `one message for ${JSON.stringify(step.do)}`);
            assertSameJson(sent[0], step.page, JSON.stringify(step.do));
        }
        for (const script of step.host) await page.evaluate(script);
    }

    const state = await page.evaluate(async () => {
        const gain = Juce.getSliderState("gain");
        const freq = Juce.getSliderState("freq");
        const shape = Juce.getComboBoxState("shape");
        return {
            gain: gain.getScaledValue(), gainProps: gain.properties,
            freqNormalised: freq.getNormalisedValue(),
            bypass: Juce.getToggleState("bypass").getValue(),
            shapeIndex: shape.getChoiceIndex(), choices: shape.properties.choices,
            answers: await Promise.all(window.__calls),
            valueEvents: window.__valueEvents,
        };
    });

    assert.equal(state.gain, -3.5);
    assert.equal(state.gainProps.start, -12);
    assert.equal(state.gainProps.end, 12);
    assert.ok(Math.abs(state.gainProps.interval - 0.1) < 1e-6);
    assert.equal(state.gainProps.name, "band1_gain");
    assert.equal(state.gainProps.label, "dB");
    assert.ok(Math.abs(state.freqNormalised - 0.5) < 1e-4, `freq normalised ${state.freqNormalised}`);
    assert.equal(state.bypass, false);
    assert.equal(state.shapeIndex, 1);
    assert.deepEqual(state.choices, ["BELL", "LOW SHELF", "HIGH SHELF", "NOTCH", "LOW PASS", "HIGH PASS"]);
    assert.deepEqual(state.answers, [5.5, { greeting: "hello Ada", ok: true }]);
    assert.equal(state.valueEvents, 2, "initial value and the host's change; the drag was not echoed");
    await page.close();
});

test("the start-up bridge object survives misbehaving pages and listeners", async () => {
    const page = await openPage();
    const result = await page.evaluate(() => {
        const backend = window.__JUCE__.backend;
        const seen = [];
        backend.addEventListener("ev", () => { throw new Error("listener failure"); });
        const token = backend.addEventListener("ev", (p) => seen.push(p.n));
        backend.emitByBackend("ev", JSON.stringify({ n: 1 }));
        backend.removeEventListener(token);
        backend.emitByBackend("ev", JSON.stringify({ n: 2 }));
        backend.emitByBackend("nobody-listens", "{}");
        window.__JUCE__ = { hijacked: true };
        return { seen, stillOurs: window.__JUCE__.backend === backend };
    });
    assert.deepEqual(result.seen, [1]);
    assert.equal(result.stillOurs, true);
    await page.close();
});

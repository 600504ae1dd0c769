// Keys in jalv, typed as a user types (XTEST through xdotool) with a window
// manager that focuses a window on every click: what is typed into a focused
// text field reaches the page after every click, and stays in the page; keys
// the page leaves unhandled outside text fields go on to the host's window.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { sets } from "./support/jalv-dump.mjs";
import { hostTestsSkipReason, startJalvSession, waitFor } from "./support/jalv-session.mjs";

const skip = hostTestsSkipReason();
let s = null;

before(async () => {
    if (skip) return;
    s = await startJalvSession();
    await s.waitForPageReady();
});

after(async () => {
    if (s) await s.stop();
});

// Clicks a field, types the value's digits with a Space taken back, and Return.
async function typeInto(selector, text) {
    const mark = s.mark();
    await s.clickElementAndWaitForChange(selector);
    await s.type(text);
    await s.key("space", "BackSpace", "Return");
    return mark;
}

test("a value typed after the first, second and third click into a field reaches the plug-in, and no key reaches the host",
    { skip, timeout: 600000 }, async () => {
        for (const [field, property, values] of [["#band1Gain", "band1_gain", ["5", "-6", "7"]], ["#hpfFreqInput", "hpf_freq", ["40", "55", "70"]]]) {
            for (const [click, value] of values.entries()) {
                const keys = await s.keyObserver();
                const mark = await typeInto(field, value);
                const arrived = await s.waitForMessage({ since: mark, direction: "toUi", property, test: (m) => Math.abs(m.value - Number(value)) <= 0.01 * Math.abs(Number(value)), timeoutMs: 30000 })
                    .catch(() => null);
                const reachedHost = await keys.stop();
                assert.ok(arrived, `click ${click + 1} into ${field}: ${value} never reached the plug-in (last: ${JSON.stringify(sets(s.messages, property).slice(-1)[0]?.value)})`);
                assert.deepEqual(reachedHost.map((e) => `${e.type} ${e.key}`), [],
                    `click ${click + 1} into ${field}: keys typed into the field reached the host's windows`);
            }
        }
        assert.ok(s.alive());
    });

test("a preset name typed after the first, second and third click into its field is saved under that name", { skip, timeout: 600000 }, async () => {
    const saved = () => s.savedPresetNames();
    const openManager = "document.getElementById('presetDisplay').click()";
    await s.clickElementAndWaitForChange("#presetDisplay");
    for (const name of ["Keys one", "Keys two", "Keys three"]) {
        const keys = await s.keyObserver();
        await s.clickElementAndWaitForChange("#presetNameInput", { setup: openManager });
        await s.type(name);
        await s.key("Return");
        const found = await waitFor(() => saved().includes(name), { timeoutMs: 30000, what: `the preset ${name}` }).catch(() => false);
        const reachedHost = await keys.stop();
        assert.ok(found, `"${name}" was not saved; saved: ${JSON.stringify(saved())}`);
        assert.deepEqual(reachedHost.map((e) => `${e.type} ${e.key}`), [], `typing "${name}": keys reached the host's windows`);
    }
    await s.clickElementAndWaitForChange("#closePresetManagerBtn", { setup: openManager });
});

test("a key the page leaves unhandled outside text fields goes to the host's window", { skip, timeout: 300000 }, async () => {
    // A click on the status bar: the page has the keyboard focus, no field has.
    const box = (await s.layout(["#statusType"]))["#statusType"];
    await s.click(box.x - 40, box.cy);
    const keys = await s.keyObserver();
    await s.key("x");
    await waitFor(() => keys.events.some((e) => e.type === "release"), { timeoutMs: 30000, what: "x to reach the host" }).catch(() => {});
    const events = await keys.stop();
    assert.deepEqual(events.map((e) => [e.type, e.window, e.key, e.sent]),
        [["press", s.windows.jalv, "x", true], ["release", s.windows.jalv, "x", true]]);
});

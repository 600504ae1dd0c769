// Ardour 7 automates the LV2 build's parameters: it makes a plug-in control of
// each parameter the bundle lists as writable (patch:writable, not a control
// port), and a lane of band 2 GAIN played back reaches the plug-in, whose saved
// state then holds the lane's value. A headless session through ardour7-lua on
// Ardour's dummy backend; the transport's position is waited for, never timed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { findOnPath, run } from "./support/processes.mjs";
import { bundleDir, pluginUri } from "./support/jalv-session.mjs";
import { stateParamsFromTurtle } from "./support/lv2-preset.mjs";

const skip = findOnPath("ardour7-lua") ? false : "needs ardour7-lua (Debian package ardour)";
if (skip) console.error("SKIPPED: " + skip);

// The session: one stereo track with the plug-in; band 2 GAIN set through its
// control, saved; then a lane from -12 dB at 0 s to +12 dB at 1 s, played to
// past 2 s and saved again. Prints what it finds as "key value" lines.
const script = (uri, dir) => `
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = create_session ("${dir}", "auto", 48000)
assert (s, "no session")
local t = s:new_audio_track (2, 2, nil, 1, "eq", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local p = ARDOUR.LuaAPI.new_plugin (s, "${uri}", ARDOUR.PluginType.LV2, "")
assert (not p:isnil (), "no plug-in")
assert (t:add_processor_by_index (p, 0, nil, true) == 0)
local a = p:to_insert ():to_automatable ()
local gain, controls = nil, 0
for param in a:all_automatable_params ():iter () do
  local c = a:automation_control (param, false)
  controls = controls + 1
  if c:desc ().label == "band2_gain" then gain = c end
end
print ("controls " .. controls)
assert (gain, "no band2_gain control")
gain:set_value (-4.5, PBD.GroupControlDisposition.NoGroup)
ARDOUR.LuaAPI.usleep (500000)
s:save_state ("set", false, false, false, false, false)
local rate = s:nominal_sample_rate ()
gain:alist ():add (Temporal.timepos_t (0), -12, false, true)
gain:alist ():add (Temporal.timepos_t (rate), 12, false, true)
gain:set_automation_state (ARDOUR.AutoState.Play)
s:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
for i = 1, 600 do
  if s:transport_sample () > 2 * rate then break end
  ARDOUR.LuaAPI.usleep (100000)
end
print ("played " .. s:transport_sample () / rate)
s:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (500000)
s:save_state ("played", false, false, false, false, false)
close_session ()
`;

// The plug-in state files Ardour wrote, oldest first.
function savedStates(dir) {
    const states = [];
    const plugins = join(dir, "plugins");
    for (const id of readdirSync(plugins))
        for (const state of readdirSync(join(plugins, id))) states.push(join(plugins, id, state, "state.ttl"));
    return states.sort((a, b) => statSync(a).mtimeMs - statSync(b).mtimeMs);
}

test("Ardour automates band 2 GAIN of the LV2 build: its control and a played lane reach the plug-in", { skip, timeout: 600000 }, () => {
    const dir = mkdtempSync(join(tmpdir(), "varlo-ardour-lua-"));
    try {
        const home = join(dir, "home");
        mkdirSync(join(home, ".lv2"), { recursive: true });
        cpSync(bundleDir, join(home, ".lv2", "Varlo.lv2"), { recursive: true });
        const scriptFile = join(dir, "session.lua");
        writeFileSync(scriptFile, script(pluginUri(), join(dir, "session")));
        const env = {
            ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config"), XDG_DATA_HOME: join(home, ".local/share"),
            XDG_CACHE_HOME: join(home, ".cache"), LV2_PATH: join(home, ".lv2"),
        };
        delete env.DISPLAY;
        const out = run("ardour7-lua", [scriptFile], { env, allowFailure: true, timeoutMs: 500000 });
        const said = Object.fromEntries(out.stdout.split("\n").map((l) => l.split(" ")).filter((w) => w.length === 2).map(([k, v]) => [k, Number(v)]));
        assert.equal(out.status, 0, `ardour7-lua failed:\n${out.stdout}\n${out.stderr}`);
        assert.ok(said.controls > 50, `a control for every writable parameter (${said.controls})`);
        assert.ok(said.played > 2, `the transport played past 2 s (${said.played})`);

        const states = savedStates(join(dir, "session"));
        assert.ok(states.length >= 2, `a plug-in state saved each time (${states.length})`);
        const set = stateParamsFromTurtle(readFileSync(states[0], "utf8"));
        const played = stateParamsFromTurtle(readFileSync(states.at(-1), "utf8"));
        assert.ok(Math.abs(set.band2_gain - -4.5) < 1e-3, `the control's value in the plug-in (${set.band2_gain} dB)`);
        assert.ok(Math.abs(played.band2_gain - 12) < 1e-3, `the lane's last value in the plug-in (${played.band2_gain} dB)`);
        assert.ok(Math.abs(played.band1_freq - 80) < 1e-2, "the other parameters untouched");
    } finally {
        rmSync(dir, { recursive: true, force: true });
    }
});

// The sanitized plug-in (build-asan) in a host that is not sanitized itself:
// the runtime preloaded into the host, each report written to a file of its own
// under a log folder, and the reports read back after the session.
//
//   const env = sanitizerEnv(logDir)   LD_PRELOAD, ASAN_OPTIONS, UBSAN_OPTIONS for the host
//   readReports(logDir)                [{ file, text, ours }]
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { run } from "./processes.mjs";

// gcc's AddressSanitizer runtime, the one the sanitized tree links.
export function sanitizerRuntime() {
    const path = run("gcc", ["-print-file-name=libasan.so"]).stdout.trim();
    if (!path.startsWith("/") || !existsSync(path)) throw new Error("gcc has no libasan.so (" + path + ")");
    return path;
}

// Libraries whose constructors run before the preloaded runtime's own and call
// bindtextdomain (libgpg-error, GTK's) start the runtime inside gettext's lock,
// on that call's malloc. Starting, the runtime looks up swift_demangle and, not
// finding it, asks dlerror, whose message goes through gettext: it takes the lock
// again and leaves it broken, and the host hangs at its own first bindtextdomain
// (Ardour does, before its first window). A swift_demangle that demangles nothing
// is found, so no message is made.
const DEMANGLER_STUB = "char* swift_demangle (const char* name, unsigned long length, char* out, unsigned long* outLength, unsigned flags)\n"
    + "{ (void) name; (void) length; (void) out; (void) outLength; (void) flags; return 0; }\n";
let stubPath = null;

function demanglerStub() {
    if (stubPath) return stubPath;
    const dir = join(tmpdir(), `varlo-sanitizer-${process.getuid()}`);
    mkdirSync(dir, { recursive: true });
    const source = join(dir, `demangler-${process.pid}.c`);
    writeFileSync(source, DEMANGLER_STUB);
    run("cc", ["-shared", "-fPIC", "-o", join(dir, `demangler-${process.pid}.so`), source]);
    return (stubPath = join(dir, `demangler-${process.pid}.so`));
}

// The host goes on after a report where it can, and leaks are not looked for:
// a host and WebKit free much of what they hold only at exit, or never.
export function sanitizerEnv(logDir) {
    return {
        LD_PRELOAD: `${sanitizerRuntime()}:${demanglerStub()}`,
        ASAN_OPTIONS: `detect_leaks=0:halt_on_error=0:detect_odr_violation=0:log_path=${join(logDir, "asan")}`,
        UBSAN_OPTIONS: `print_stacktrace=1:log_path=${join(logDir, "ubsan")}`,
    };
}

// Our code is the only code built with UndefinedBehaviorSanitizer, so each of its
// reports comes from our binary; an AddressSanitizer report is ours when a frame
// of its stack lies in the plug-in or its helper (the host's and WebKit's own
// faults are not). Some reports are the host's though they show in our binary:
// atoms read by the framework's LV2 wrapper where the host put them, 4 bytes off
// their alignment (jalv 1.6 and Ardour 7 do; see cmake/VarloSharedCode.cmake).
const OUR_FRAME = /Varlo\.so|varlo-webview-helper|\/source\/(core|dsp|editor|webview)\//;
const HOSTS_MISALIGNED_ATOMS = /(juce_LV2Common\.h|juce_LV2_Client\.cpp|lv2\/atom\/util\.h):\d+:\d+: runtime error: (member access within|load of) misaligned address/;

export function whose(text) {
    if (HOSTS_MISALIGNED_ATOMS.test(text)) return "host";
    return /runtime error:/.test(text) || OUR_FRAME.test(text) ? "ours" : "other";
}

// The reports in a program's output (the runtime writes some there, whatever
// its log_path): each from its first line to the blank line after its stack.
export function reportsInText(text, source) {
    const lines = text.split("\n");
    const reports = [];
    for (let i = 0; i < lines.length; ++i) {
        if (!/runtime error:|ERROR: AddressSanitizer|ERROR: LeakSanitizer/.test(lines[i])) continue;
        let end = i + 1, sawFrame = false;
        while (end < lines.length && end < i + 200 && !(sawFrame && lines[end].trim() === "")) {
            sawFrame ||= /^\s*#\d+ /.test(lines[end]);
            ++end;
        }
        const report = lines.slice(i, end).join("\n");
        reports.push({ file: `${source}:${i + 1}`, text: report, whose: whose(report) });
        i = end;
    }
    return reports;
}

// The reports in the log folder, and in the host's output when given.
export function readReports(logDir, hostOutput = "") {
    const files = existsSync(logDir) ? readdirSync(logDir).filter((f) => /^(asan|ubsan)\./.test(f)).sort() : [];
    return [
        ...files.map((f) => {
            const text = readFileSync(join(logDir, f), "utf8");
            return { file: f, text, whose: whose(text) };
        }),
        ...reportsInText(hostOutput, "host output"),
    ];
}

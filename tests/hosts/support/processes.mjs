// Child processes of a host session: each in a process group of its own, so
// that it and whatever it started (the plug-in's helpers, WebKit's processes)
// end together, and only those groups are ever signalled.
import { spawn, spawnSync } from "node:child_process";
import { accessSync, constants, readdirSync, readFileSync } from "node:fs";
import { delimiter, join } from "node:path";

const running = new Set();

process.on("exit", () => {
    for (const child of running) signalGroup(child, "SIGKILL");
});

function signalGroup(child, signal) {
    try {
        process.kill(-child.pid, signal);
    } catch {
        // already gone
    }
}

export function findOnPath(name) {
    for (const dir of (process.env.PATH || "").split(delimiter)) {
        if (!dir) continue;
        const path = join(dir, name);
        try {
            accessSync(path, constants.X_OK);
            return path;
        } catch {
            // not here
        }
    }
    return null;
}

export function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls check() until it answers something truthy; fails with what() after timeoutMs.
export async function waitFor(check, { timeoutMs = 60000, intervalMs = 100, what = "a condition" } = {}) {
    const end = Date.now() + timeoutMs;
    for (;;) {
        const value = await check();
        if (value) return value;
        if (Date.now() > end) throw new Error(`timed out after ${timeoutMs} ms waiting for ${typeof what === "function" ? what() : what}`);
        await sleep(intervalMs);
    }
}

// A started program with its output kept: lines go to onLine as they come.
export function start(command, args, { env, cwd, onLine, stdin = "ignore" } = {}) {
    const child = spawn(command, args, { env, cwd, detached: true, stdio: [stdin, "pipe", "pipe"] });
    const proc = {
        child,
        pid: child.pid,
        command: [command, ...args].join(" "),
        stdout: "",
        stderr: "",
        exit: null, // { code, signal } once it has ended
    };
    running.add(child);
    const lineReader = (stream) => {
        let partial = "";
        return (chunk) => {
            const text = chunk.toString("utf8");
            proc[stream] += text;
            if (!onLine) return;
            partial += text;
            const lines = partial.split("\n");
            partial = lines.pop();
            for (const line of lines) onLine(line, stream);
        };
    };
    child.stdout.on("data", lineReader("stdout"));
    child.stderr.on("data", lineReader("stderr"));
    proc.ended = new Promise((resolve) => {
        child.on("error", (error) => {
            proc.stderr += String(error);
            proc.exit ??= { code: null, signal: null, error };
            running.delete(child);
            resolve(proc.exit);
        });
        child.on("exit", (code, signal) => {
            proc.exit = { code, signal };
            running.delete(child);
            resolve(proc.exit);
        });
    });
    return proc;
}

// Ends a started program's process group: politely, then firmly.
export async function stop(proc, { graceMs = 15000, signal = "SIGTERM" } = {}) {
    if (!proc) return null;
    if (proc.exit === null) {
        signalGroup(proc.child, signal);
        let timer;
        const ended = await Promise.race([proc.ended, new Promise((resolve) => { timer = setTimeout(resolve, graceMs, null); })]);
        clearTimeout(timer);
        if (ended === null) {
            signalGroup(proc.child, "SIGKILL");
            await proc.ended;
        }
    }
    // Whatever the group still holds (a helper that outlived its parent) goes too.
    signalGroup(proc.child, "SIGKILL");
    return proc.exit;
}

// Runs a short command to its end; throws with its output when it fails.
export function run(command, args, { env, input, allowFailure = false, encoding = "utf8", timeoutMs = 120000 } = {}) {
    const result = spawnSync(command, args, { env, input, encoding, timeout: timeoutMs, maxBuffer: 256 * 1024 * 1024 });
    if (!allowFailure && (result.status !== 0 || result.error)) {
        const err = result.error ? String(result.error) : String(result.stderr || "");
        throw new Error(`${command} ${args.join(" ")} failed (${result.status ?? result.signal}): ${err.slice(0, 2000)}`);
    }
    return result;
}

// The processes under `root` (itself included) with their CPU time so far, in
// clock ticks (utime + stime of /proc/<pid>/stat).
export function processTree(root) {
    const table = new Map();
    for (const name of readdirSync("/proc")) {
        if (!/^\d+$/.test(name)) continue;
        try {
            const stat = readFileSync(`/proc/${name}/stat`, "utf8");
            const close = stat.lastIndexOf(")");
            const fields = stat.slice(close + 2).split(" ");
            table.set(Number(name), {
                pid: Number(name), comm: stat.slice(stat.indexOf("(") + 1, close), ppid: Number(fields[1]),
                ticks: Number(fields[11]) + Number(fields[12]),
            });
        } catch {
            // gone meanwhile
        }
    }
    const members = [];
    const visit = (pid) => {
        const p = table.get(pid);
        if (!p) return;
        members.push(p);
        for (const child of table.values()) if (child.ppid === pid) visit(child.pid);
    };
    visit(root);
    return members;
}

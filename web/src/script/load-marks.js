// The times the page reached each step of its start, for the host's open-time tests.

window.__VarloLoadMarks = { t0: (typeof performance !== "undefined" && performance.now) ? performance.now() : 0 };

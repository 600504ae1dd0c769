// Every refresh of a band card, its dynamics or the status bar, and every solo
// toggle, ends here: once the relays exist the bridge sends what changed.

const afterSyncHooks = [];

function onAfterSync(fn) {
    afterSyncHooks.push(fn);
}

function afterSync() {
    for (const fn of afterSyncHooks) fn();
}

export {
    afterSync, onAfterSync
};

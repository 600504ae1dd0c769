// The dialogs open and close by a class.

function openOverlay(o) { o.classList.add("open"); }
function closeOverlay(o) { o.classList.remove("open"); }

export {
    closeOverlay, openOverlay
};

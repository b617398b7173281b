// SPDX-License-Identifier: MIT
// Keeps the browser's context menu off everything but editable elements (inputs,
// text areas, content-editable), in the capture phase. Installed at document
// start beside bridge.js in the windows that ask for it; the program carries
// the code below (the comment lines dropped) as platform::kContextMenuGuardScript.
document.addEventListener("contextmenu",function(e){var t=e.target;if(t instanceof HTMLElement&&(t.isContentEditable||t.tagName==="INPUT"||t.tagName==="TEXTAREA"))return;e.preventDefault();},true);

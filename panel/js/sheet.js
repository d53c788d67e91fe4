// The bottom sheet: a phone's details and the forms open in it, over the view.
import { $ } from "./dom.js";

// Counts every opening and closing of the sheet, so a detail that arrives late can tell whether its
// sheet is still the one on screen.
let generation = 0;

export function sheetGeneration() {
  return generation;
}

// An open sheet stands on a history entry of its own, so the phone's Back closes the sheet instead
// of leaving the view, or the panel itself on the first view of a home-screen install, with a
// half-filled form in it. Closing the sheet any other way steps back over that entry again.
const SHEET_ENTRY = "kivo.sheet";
let sheetEntryPending = false;
let leavingSheetEntry = false;

function onSheetEntry() {
  return !!history.state && history.state[SHEET_ENTRY] === true;
}

function enterSheetEntry() {
  // A step back over the last sheet's entry is still on its way: the new entry follows it.
  if (leavingSheetEntry) {
    sheetEntryPending = true;
    return;
  }
  if (!onSheetEntry()) history.pushState({ ...(history.state || {}), [SHEET_ENTRY]: true }, "", location.href);
}

function leaveSheetEntry() {
  sheetEntryPending = false;
  if (!onSheetEntry() || leavingSheetEntry) return;
  leavingSheetEntry = true;
  history.back();
}

export function onHistoryStep() {
  if (leavingSheetEntry) {
    leavingSheetEntry = false;
    if (sheetEntryPending && sheetOpen()) {
      sheetEntryPending = false;
      enterSheetEntry();
    }
    return;
  }
  // Back (or Forward) moved off the sheet's entry: the sheet goes, the view under it stays.
  if (sheetOpen() && !onSheetEntry()) hideSheet();
}

export function openSheet(title, build) {
  if (!sheetOpen()) enterSheetEntry();
  generation += 1;
  $("sheetTitle").textContent = title;
  const body = $("sheetBody");
  body.replaceChildren();
  build(body);
  $("sheet").hidden = false;
  document.body.classList.add("locked");
  // On a touch screen a focused field would pop the keyboard up over the sheet.
  if (!matchMedia("(pointer: coarse)").matches && !("ontouchstart" in window)) {
    const first = body.querySelector("input, select, button, textarea");
    if (first) first.focus();
  }
}

function hideSheet() {
  generation += 1;
  $("sheet").hidden = true;
  $("sheetBody").replaceChildren();
  document.body.classList.remove("locked");
}

export function closeSheet() {
  const wasOpen = sheetOpen();
  hideSheet();
  if (wasOpen) leaveSheetEntry();
}

export function sheetOpen() {
  return !$("sheet").hidden;
}

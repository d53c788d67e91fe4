// The building blocks the views draw with. Every text reaches the page through textContent or
// createElement, never as markup, and nothing needs an inline script, style or handler, so the
// server's content policy can forbid all three.
import { PAYMENT_METHODS } from "./checks.js";

const TOAST_MS = 2400;
const ERROR_TOAST_MS = 4200;

let toastTimer = null;

export const $ = (id) => document.getElementById(id);

export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

const SVG_NS = "http://www.w3.org/2000/svg";
function icon(pathData) {
  const svg = document.createElementNS(SVG_NS, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("aria-hidden", "true");
  const path = document.createElementNS(SVG_NS, "path");
  path.setAttribute("d", pathData);
  svg.appendChild(path);
  return svg;
}

export function toast(message, isError = false) {
  const box = $("toast");
  box.textContent = message;
  box.classList.toggle("error", isError);
  box.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(
    () => {
      box.hidden = true;
    },
    isError ? ERROR_TOAST_MS : TOAST_MS,
  );
}

export function setTitle(title, sub = "") {
  $("viewTitle").textContent = title;
  $("viewSub").textContent = sub;
  document.title = title + " · KIVO ZADUVA";
}

export function skeletons(n = 4) {
  const box = el("div", "list");
  for (let i = 0; i < n; i += 1) box.appendChild(el("div", "skeleton"));
  return box;
}

export function emptyState(text) {
  const box = el("div", "empty");
  box.appendChild(icon("M8 6h13M8 12h13M8 18h13M3 6h.01M3 12h.01M3 18h.01"));
  box.appendChild(el("div", null, text));
  return box;
}

// A figure too long for its half of the row (a month's money in the millions, with kuruş) may
// break after a thousands dot rather than push the page wider than the phone.
export function kpi(label, value, style = null, wide = false) {
  const box = el("div", "kpi" + (wide ? " wide" : ""));
  box.appendChild(el("div", "kpi-label", label));
  const figure = el("div", "kpi-value" + (style ? " " + style : ""));
  String(value)
    .split(".")
    .forEach((piece, index) => {
      if (index > 0) figure.append(".", document.createElement("wbr"));
      figure.append(piece);
    });
  box.appendChild(figure);
  return box;
}

export function errorBox(message) {
  return el("div", "error-box", message);
}

export function section(title) {
  return el("h3", "section-title", title);
}

export function card(tag, title, sub, value, valueClass) {
  const box = el(tag, "card");
  if (tag === "button") box.type = "button";
  box.appendChild(el("div", "card-title", title));
  box.appendChild(el("div", "card-sub", sub));
  if (value !== undefined && value !== null) {
    const right = typeof value === "string" ? el("div", "card-value" + (valueClass ? " " + valueClass : ""), value) : value;
    if (typeof value !== "string") right.classList.add("card-value");
    box.appendChild(right);
  }
  return box;
}

export function factList(pairs) {
  const list = el("dl", "facts");
  for (const [label, value] of pairs) {
    list.appendChild(el("dt", null, label));
    list.appendChild(el("dd", null, value === null || value === undefined || value === "" ? "—" : value));
  }
  return list;
}

export function inputEl(attributes) {
  const input = el(attributes.tag || "input");
  for (const [key, value] of Object.entries(attributes)) {
    if (key === "tag" || value === null || value === false || value === undefined) continue;
    if (key === "value" || key === "required") input[key] = value;
    else input.setAttribute(key, value === true ? "" : String(value));
  }
  return input;
}

// A field that may stay empty.
export function optionalInput(attributes = {}) {
  return inputEl({ ...attributes, placeholder: "İsteğe bağlı", autocomplete: "off" });
}

export function selectEl(name, options, selected) {
  const select = el("select");
  select.name = name;
  for (const [value, label] of options) {
    const option = el("option", null, label);
    option.value = value;
    if (value === selected) option.selected = true;
    select.appendChild(option);
  }
  return select;
}

export function methodSelect() {
  return selectEl("method", PAYMENT_METHODS, "cash");
}

export function field(label, control, hint) {
  const wrap = el("label", "field");
  wrap.appendChild(el("span", "caption", label));
  wrap.appendChild(control);
  if (hint) wrap.appendChild(el("span", "hint", hint));
  return wrap;
}

export function showError(line, message) {
  line.textContent = message;
  line.hidden = false;
}

// A form of `fields` in `body` whose submit runs `work` with the button disabled and shows a
// failure, or what `work` passes to its argument, in the error line above the button.
export function formWith(body, fields, buttonText, busyText, work) {
  const form = el("form", "form");
  const line = el("div", "error-line");
  line.hidden = true;
  const button = el("button", "btn primary full", buttonText);
  button.type = "submit";
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    line.hidden = true;
    button.disabled = true;
    if (busyText) button.textContent = busyText;
    try {
      await work((message) => showError(line, message));
    } catch (error) {
      showError(line, error.message);
    } finally {
      button.disabled = false;
      button.textContent = buttonText;
    }
  });
  form.append(...fields, line, button);
  body.appendChild(form);
  return form;
}

// The client of the shop's API under /api/v1: every call carries the device's token, and every
// failure arrives as an ApiError whose message is shown as it came.

export const UNREACHABLE = "Bilgisayara ulaşılamadı. Uygulama hâlâ açık mı?";

export class ApiError extends Error {
  constructor(message, status) {
    super(message);
    this.status = status;
  }
}

let token = "";
let endSession = () => {};

export function setToken(value) {
  token = value;
}

export function hasToken() {
  return token !== "";
}

// What a 401 does: the session is over (the device was revoked on the desktop, or its token is no
// longer on record). The shell passes the sign-out that shows the pairing screen.
export function onSessionEnd(handler) {
  endSession = handler;
}

export function errorFromReply(status, text) {
  let body = null;
  if (text) {
    try {
      body = JSON.parse(text);
    } catch {
      body = null;
    }
  }
  const message = body && typeof body.error === "string" && body.error ? body.error : "Sunucu hatası (" + status + ").";
  return new ApiError(message, status);
}

// The parsed JSON reply, or null for an empty or unreadable one; a failure rejects with an ApiError.
//
// After a 401 the promise never settles. By then the pairing screen has replaced the shell and
// closed any sheet, and a new pairing draws the view afresh, so nothing the caller would do with
// the outcome could be seen. Leaving the caller suspended means no view has to tell a session end
// from a failure, and none can show one as an error by forgetting to; a rejection of its own would
// need that test in every catch. The cost: code after the await, its finally included, does not
// run after a session end, so nothing that must outlive the session may wait there.
export async function api(method, path, body, query) {
  const url = new URL(location.origin + "/api/v1" + path);
  if (query) {
    for (const [key, value] of Object.entries(query)) {
      if (value !== null && value !== undefined && value !== "") url.searchParams.set(key, value);
    }
  }
  const headers = {};
  const init = { method, headers, cache: "no-store" };
  if (body !== undefined && body !== null) {
    headers["Content-Type"] = "application/json; charset=utf-8";
    init.body = JSON.stringify(body);
  }
  if (token) headers.Authorization = "Bearer " + token;
  let response;
  try {
    response = await fetch(url, init);
  } catch {
    throw new ApiError(UNREACHABLE, 0);
  }
  if (response.status === 401) {
    endSession();
    // A promise of its own each time: one kept for all would keep every suspended caller alive.
    return new Promise(() => {});
  }
  let text;
  try {
    text = await response.text();
  } catch {
    throw new ApiError(UNREACHABLE, 0);
  }
  if (response.status < 200 || response.status > 299) throw errorFromReply(response.status, text);
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export const get = (path, query) => api("GET", path, undefined, query);
export const post = (path, body) => api("POST", path, body);
export const patch = (path, body) => api("PATCH", path, body);

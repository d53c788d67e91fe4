// The pure parts of the mobile panel, imported from the very modules the server compiles in.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import * as api from "../../panel/js/api.js";
import * as checks from "../../panel/js/checks.js";
import * as format from "../../panel/js/format.js";
import * as shell from "../../panel/js/shell.js";
import * as till from "../../panel/js/views/till.js";
import * as entry from "../../panel/panel.js";

const panel = { ...api, ...checks, ...format, ...shell, ...till, ...entry };

test("toKurus reads the amounts the forms accept and refuses the rest", () => {
  const cases = [
    ["12.500,50", 1250050],
    ["12500", 1250000],
    ["12.5", 12500],
    ["0,5", 50],
    ["", 0],
    ["   ", 0],
    [" 1 250 ", 125000],
    ["-5", -500],
    ["1250,5", 125050],
    ["0,005", 1],
    ["abc", NaN],
    ["₺100", NaN],
    ["1,2,3", NaN],
    ["Infinity", NaN],
    // Beyond an exact integer count of kuruş: refused like letters, never sent as a REAL.
    ["90071992547409,92", NaN],
    ["1e300", NaN],
  ];
  for (const [text, expected] of cases) {
    const got = panel.toKurus(text);
    if (Number.isNaN(expected)) assert.ok(Number.isNaN(got), `${JSON.stringify(text)} gave ${got}`);
    else assert.equal(got, expected, JSON.stringify(text));
  }
});

test("money writes whole liras without and the rest with two fraction digits", () => {
  const cases = [
    [0, "₺0"],
    [null, "₺0"],
    [undefined, "₺0"],
    [5, "₺0,05"],
    [125050, "₺1.250,50"],
    [100000, "₺1.000"],
    [-250000, "-₺2.500"],
  ];
  for (const [kurus, expected] of cases) assert.equal(panel.money(kurus).replace(/\u00a0/g, " "), expected, String(kurus));
});

test("dates read the database's local-time texts", () => {
  assert.equal(panel.shortDate(""), "");
  assert.equal(panel.shortDate("2026-09-21 10:30:00"), "21 Eyl 10:30");
  assert.equal(panel.shortDate("dün"), "dün");
  assert.equal(panel.dayDate(""), "—");
  assert.equal(panel.dayDate(null), "—");
  assert.equal(panel.dayDate("2026-02-01 09:00:00"), "1 Şubat 2026");
  assert.equal(panel.dayDate("yarın"), "yarın");
});

test("start-up writes the dashboard into an address without a route by replacing it, with no new entry", () => {
  const cases = [
    // [hash of the address, route drawn, replacements of the address]
    ["", "#/pano", ["#/pano"]],
    ["#/x", "#/pano", ["#/pano"]],
    ["#/kasa", "#/kasa", []],
    ["#/pano", "#/pano", []],
  ];
  for (const [hash, drawn, replaced] of cases) {
    const loc = { hash };
    const calls = [];
    const hist = {
      state: { kept: true },
      replaceState(state, title, url) {
        calls.push([state, title, url]);
        loc.hash = url;
      },
      pushState() {
        throw new Error("a new history entry");
      },
    };
    assert.equal(panel.settleAddress(loc, hist), drawn, hash);
    assert.deepEqual(calls.map(([, , url]) => url), replaced, hash);
    for (const [state] of calls) assert.equal(state, hist.state, "the entry's state is kept");
  }
});

test("an unknown hash leads to the dashboard; the table names seven views", () => {
  assert.equal(panel.currentRoute("#/kasa"), "#/kasa");
  assert.equal(panel.currentRoute("#/x"), "#/pano");
  assert.equal(panel.currentRoute(""), "#/pano");
  assert.equal(panel.currentRoute("#/constructor"), "#/pano");
  assert.deepEqual(
    Object.entries(panel.ROUTES).map(([hash, r]) => [hash, r.tab]),
    [
      ["#/pano", "pano"],
      ["#/telefonlar", "telefonlar"],
      ["#/alis", "alis"],
      ["#/kasa", "kasa"],
      ["#/tahsilat", "tahsilat"],
      ["#/garanti", null],
      ["#/ayarlar", null],
    ],
  );
  for (const { view } of Object.values(panel.ROUTES)) assert.equal(typeof panel.VIEWS[view], "function", view);
});

test("the pairing form checks its PIN before sending", () => {
  const cases = [
    [["123456", "Ali"], { pin: "123456", deviceName: "Ali" }],
    [[" 123456 ", ""], { pin: "123456", deviceName: "Telefonum" }],
    [["12345", "x"], { error: "PIN 6 haneli olmalıdır." }],
    [["12345a", "x"], { error: "PIN 6 haneli olmalıdır." }],
    [["1234567", "x"], { error: "PIN 6 haneli olmalıdır." }],
    [["１２３４５６", "x"], { error: "PIN 6 haneli olmalıdır." }],
  ];
  for (const [args, expected] of cases) assert.deepEqual(panel.checkPin(...args), expected, args[0]);
});

test("the sale sheet's checks and the record it sends", () => {
  const base = { phoneId: 7, method: "pos", customerName: "  Ayşe ", customerPhone: " 0532 111 22 33 ", notes: "" };
  assert.deepEqual(panel.checkSale({ ...base, price: "1.500", paid: "" }).args, {
    phoneId: 7,
    price: 150000,
    amountPaid: 150000,
    paymentMethod: "pos",
    paymentLabel: "Kredi kartı",
    customerName: "Ayşe",
    customerPhone: "0532 111 22 33",
    notes: null,
  });
  const refusals = [
    [{ price: "", paid: "" }, "Geçerli bir satış fiyatı girin."],
    [{ price: "0", paid: "" }, "Geçerli bir satış fiyatı girin."],
    [{ price: "abc", paid: "" }, "Geçerli bir satış fiyatı girin."],
    [{ price: "100", paid: "-1" }, "Alınan tutar geçersiz."],
    [{ price: "100", paid: "x" }, "Alınan tutar geçersiz."],
    [{ price: "100", paid: "100,01" }, "Alınan tutar satış fiyatından büyük olamaz."],
  ];
  for (const [form, message] of refusals) assert.equal(panel.checkSale({ ...base, ...form }).error, message, JSON.stringify(form));
  // A paid amount of 0 is the server's to refuse.
  assert.equal(panel.checkSale({ ...base, price: "100", paid: "0" }).args.amountPaid, 0);
});

test("the purchase form's checks and its record", () => {
  const form = {
    brandId: "3",
    model: "  13 Pro ",
    price: "12.500",
    method: "transfer",
    imei: "",
    storageGb: "12a",
    color: " Mavi ",
    cosmeticGrade: "Sıfır",
    batteryHealth: "150",
    region: "domestic",
    etiketNumarasi: "",
    contactName: "Mehmet",
    contactPhone: "0532",
    notes: " ",
  };
  assert.deepEqual(panel.checkPurchase(form).args, {
    brandId: 3,
    model: "13 Pro",
    imei: null,
    color: "Mavi",
    storageGb: null,
    cosmeticGrade: "Sıfır",
    batteryHealth: 150,
    region: "domestic",
    notes: null,
    etiketNumarasi: null,
    warrantyUntil: null,
    checks: [],
    contactId: null,
    contactName: "Mehmet",
    contactPhone: "0532",
    price: 1250000,
    paymentMethod: "transfer",
    paymentLabel: "Havale / EFT",
  });
  const refusals = [
    [{ brandId: "" }, "Marka seçin."],
    [{ model: "   " }, "Model girin."],
    [{ price: "0" }, "Geçerli bir alış fiyatı girin."],
    [{ price: "on iki" }, "Geçerli bir alış fiyatı girin."],
  ];
  for (const [change, message] of refusals) assert.equal(panel.checkPurchase({ ...form, ...change }).error, message);
});

test("manual till entries and collections are checked before sending", () => {
  assert.deepEqual(panel.checkTillEntry({ direction: "in", amount: "250", method: "cash", category: " Kira ", description: "" }).args, {
    direction: "in",
    method: "cash",
    amount: 25000,
    category: "Kira",
    description: null,
  });
  assert.equal(panel.checkTillEntry({ direction: "out", amount: "0", category: "Kira" }).error, "Geçerli bir tutar girin.");
  assert.equal(panel.checkTillEntry({ direction: "out", amount: "5", category: "  " }).error, "Kategori girin.");

  const row = { id: 4, remaining: 125050 };
  assert.equal(panel.lirasForField(row.remaining), "1250,5");
  assert.deepEqual(panel.checkPayment(panel.lirasForField(row.remaining), row).args, { saleId: 4, amount: 125050 });
  assert.equal(panel.checkPayment("1250,51", row).error, "Kalan tutardan fazla tahsilat girilemez.");
  assert.equal(panel.checkPayment("0", row).error, "Geçerli bir tutar girin.");
  assert.equal(panel.checkPayment("99999999999999999", row).error, "Geçerli bir tutar girin.");
});

test("the tag and IMEI sheet sends only what changed, the tag first", () => {
  const phone = { id: 9, etiket_numarasi: "A-1", imei1: "356938035643809" };
  const cases = [
    ["A-1", "356938035643809", []],
    ["A-2", "356938035643809", [["/phones/9/tag", { tag: "A-2" }]]],
    ["", "356938035643809", [["/phones/9/tag", { tag: null }]]],
    [" A-1 ", "", [["/phones/9/imei", { imei1: null }]]],
    ["B", "1", [["/phones/9/tag", { tag: "B" }], ["/phones/9/imei", { imei1: "1" }]]],
  ];
  for (const [tag, imei, expected] of cases) {
    assert.deepEqual(panel.phoneEditRequests(phone, tag, imei).map((r) => [r.path, r.body]), expected, `${tag}/${imei}`);
  }
  assert.deepEqual(panel.phoneEditRequests({ id: 1, etiket_numarasi: null, imei1: null }, "", ""), []);
});

test("list entries: phone titles and lines, till entries, status badges", () => {
  assert.equal(panel.phoneTitle({ id: 5, brand_name: "Apple", model_name: "iPhone 13" }), "Apple iPhone 13");
  assert.equal(panel.phoneTitle({ id: 5, brand_name: null, model_name: "" }), "Telefon #5");
  assert.equal(
    panel.phoneSubtitle({ storage_gb: 128, color: "Mavi", cosmetic_grade: "İyi", etiket_numarasi: "A-3", imei1: "1" }),
    "128 GB · Mavi · İyi · Etiket A-3",
  );
  assert.equal(panel.phoneSubtitle({ storage_gb: 0, imei1: "356" }), "356");
  assert.equal(panel.phoneSubtitle({}), "");
  assert.deepEqual(panel.statusBadge("in_stock"), ["Stokta", "stock"]);
  assert.deepEqual(panel.statusBadge("lost"), ["lost", "plain"]);

  const entries = Array.from({ length: 100 }, (_, i) => ({ id: i + 1 }));
  const recent = panel.recentTillEntries(entries);
  assert.equal(recent.length, 60);
  assert.equal(recent[0].id, 100);
  assert.equal(recent[59].id, 41);
  assert.equal(entries[0].id, 1, "the endpoint's list is left as it came");

  assert.equal(panel.tillEntryTitle({ phone_label: "Apple 13", note: "n", direction: "in" }), "Apple 13");
  assert.equal(panel.tillEntryTitle({ note: "Kira", direction: "out" }), "Kira");
  assert.equal(panel.tillEntryTitle({ direction: "in" }), "Tahsilat");
  assert.equal(panel.tillEntryTitle({ direction: "out" }), "Ödeme");
  assert.deepEqual(["cash", "pos", "transfer", "other"].map(panel.tillMethodLabel), ["Nakit", "Kart", "Havale", "Havale"]);
});

test("warranty days are counted to midnight UTC of the end date", () => {
  const at = (text) => Date.parse(text);
  const cases = [
    [null, at("2026-12-16T10:00:00Z"), "—", false],
    ["2026-12-16", at("2026-12-16T10:00:00Z"), "0 gün", true],
    ["2026-12-16", at("2026-12-15T23:00:00Z"), "1 gün", true],
    ["2026-12-15", at("2026-12-16T10:00:00Z"), "Bitti", true],
    ["2027-01-15", at("2026-12-16T00:00:00Z"), "30 gün", false],
    ["2027-01-14", at("2026-12-16T00:00:00Z"), "29 gün", true],
  ];
  for (const [until, now, text, urgent] of cases) {
    assert.deepEqual(panel.warrantyDaysLeft(until, now), { text, urgent }, `${until} at ${new Date(now).toISOString()}`);
  }
});

test("an error reply shows the server's text or a generic one with its status", () => {
  const cases = [
    [400, '{"error":"Bu telefon stokta değil; satılamaz."}', "Bu telefon stokta değil; satılamaz."],
    [502, "<html>Bad Gateway</html>", "Sunucu hatası (502)."],
    [404, "", "Sunucu hatası (404)."],
    [500, '{"error":""}', "Sunucu hatası (500)."],
    [413, "length limit exceeded", "Sunucu hatası (413)."],
  ];
  for (const [status, body, message] of cases) {
    const error = panel.errorFromReply(status, body);
    assert.ok(error instanceof panel.ApiError);
    assert.equal(error.message, message);
    assert.equal(error.status, status);
  }
});

test("a session end leaves the caller waiting after the sign-out; every other outcome settles", async () => {
  const realFetch = globalThis.fetch;
  globalThis.location = { origin: "https://192.168.1.20:8443" };
  const ends = [];
  panel.onSessionEnd(() => ends.push("signed out"));
  const cases = [
    // [what the computer does, how api() ends, sign-outs]
    [() => new Response("", { status: 401 }), "pending", 1],
    [() => new Response('{"error":"Bu telefon stokta değil; satılamaz."}', { status: 400 }), "failed 400 Bu telefon stokta değil; satılamaz.", 0],
    [() => new Response('{"ok":true}', { status: 200 }), 'answered {"ok":true}', 0],
    [() => Promise.reject(new TypeError("connection refused")), "failed 0 Bilgisayara ulaşılamadı. Uygulama hâlâ açık mı?", 0],
  ];
  try {
    for (const [reply, expected, signOuts] of cases) {
      ends.length = 0;
      globalThis.fetch = async () => reply();
      const outcome = panel.get("/ping").then(
        (value) => "answered " + JSON.stringify(value),
        (error) => `failed ${error.status} ${error.message}`,
      );
      // The stand-in answers at once, so whatever api() does with it is done by the next task.
      const pending = new Promise((resolve) => setTimeout(() => resolve("pending"), 0));
      assert.equal(await Promise.race([outcome, pending]), expected);
      assert.equal(ends.length, signOuts, expected);
    }
  } finally {
    globalThis.fetch = realFetch;
    delete globalThis.location;
    panel.onSessionEnd(() => {});
  }
});

// The modules `file` imports before it runs (static imports, not import()), as paths from the root.
function staticImports(root, file) {
  const text = fs.readFileSync(new URL("." + file, root), "utf8");
  return [...text.matchAll(/^import\s+(?:[^"'();]*?\s+from\s+)?"([^"]+)";/gms)].map((m) => new URL(m[1], new URL("." + file, root)).pathname.replace(new URL(root).pathname, "/"));
}

test("the page preloads what the first screen imports, and no view fetched when opened", () => {
  const root = new URL("../../panel/", import.meta.url);
  const modules = fs
    .readdirSync(new URL("js/", root), { recursive: true })
    .filter((name) => name.endsWith(".js"))
    .map((name) => "/js/" + name.split(path.sep).join("/"))
    .sort();
  const firstLoad = new Set();
  const waiting = ["/panel.js"];
  while (waiting.length) {
    for (const imported of staticImports(root, waiting.pop())) {
      if (!firstLoad.has(imported)) waiting.push(imported);
      firstLoad.add(imported);
    }
  }
  const later = Object.values(panel.LATER_VIEWS).map((file) => file.replace(/^\./, "")).sort();
  const page = fs.readFileSync(new URL("index.html", root), "utf8");
  const preloaded = [...page.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((m) => m[1]).sort();
  assert.ok(firstLoad.has("/js/api.js") && firstLoad.has("/js/views/dashboard.js"), [...firstLoad].join(" "));
  assert.deepEqual(preloaded, [...firstLoad].sort());
  assert.deepEqual(later.filter((file) => firstLoad.has(file)), []);
  // Every module is loaded one way or the other.
  assert.deepEqual([...firstLoad, ...later].sort(), modules);
});

test("each view fetched when opened is its module's view, and a failed fetch is asked for again", async () => {
  for (const [name, file] of Object.entries(panel.LATER_VIEWS)) {
    const module = await import(new URL(file, new URL("../../panel/panel.js", import.meta.url)));
    assert.equal(typeof module[name], "function", file);
  }
  const unreachable = "failed 0 Bilgisayara ulaşılamadı. Uygulama hâlâ açık mı?";
  const cases = [
    // [what each import does, how each opening ends, the addresses asked for]
    [["answers"], ["drew till.js"], ["till.js"]],
    [["answers", "answers"], ["drew till.js", "drew till.js"], ["till.js", "till.js"]],
    [["network", "answers", "answers"], [unreachable, "drew till.js?retry=1", "drew till.js?retry=1"], ["till.js", "till.js?retry=1", "till.js?retry=1"]],
    [["network", "network", "answers"], [unreachable, unreachable, "drew till.js?retry=2"], ["till.js", "till.js?retry=1", "till.js?retry=2"]],
    [["broken"], ["failed SyntaxError Unexpected token"], ["till.js"]],
  ];
  for (const [imports, expected, addresses] of cases) {
    const asked = [];
    const load = async (url) => {
      asked.push(url);
      const outcome = imports[asked.length - 1];
      if (outcome === "network") throw new TypeError("Failed to fetch dynamically imported module");
      if (outcome === "broken") throw new SyntaxError("Unexpected token");
      return { viewTill: (pane) => pane.push("drew " + url) };
    };
    const open = panel.fetchedWhenOpened("viewTill", "till.js", load);
    const ends = [];
    for (let i = 0; i < imports.length; i += 1) {
      const pane = [];
      ends.push(await open(pane).then(
        () => pane.join(),
        (error) => `failed ${error instanceof panel.ApiError ? error.status : error.name} ${error.message}`,
      ));
    }
    assert.deepEqual(ends, expected, imports.join());
    assert.deepEqual(asked, addresses, imports.join());
  }
});

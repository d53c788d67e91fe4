// The test database's lower_contains against the cases the SQL plug-in's own is held to (those of
// well-formed text: the page's texts reach the database as such), so that a page's search reads the
// same rows here as in the window.
import { afterAll, describe, expect, it } from "vitest";
import { SqliteShop } from "./sqliteShop";

const shop = new SqliteShop();
afterAll(() => shop.remove());

describe("the test database's lower_contains", () => {
  it.each([
    ["Apple İPHONE 13", "i\u0307phone", 1],
    ["Apple İPHONE 13", "iphone", 0],
    ["Apple İPHONE 13", "i", 1],
    ["[Kargo] IŞIK", "işik", 1],
    ["[Kargo] IŞIK", "ışık", 0],
    ["[Kargo] ışık", "ış", 1],
    ["Kargo", "KARGO", 0], // the part is taken as it is, already lower-cased
    ["Kargo", "", 1],
    [null, "a", null],
    ["a", null, null],
    [356789012345678, "6789", 1], // a number is read as its text
    ["İPHONE", "iphone", 0], // the dot stands between "i" and "phone"
    ["İx", "ix", 0],
    ["xİ", "xi", 1],
    ["\u212AARGO", "kargo", 1], // the Kelvin sign
    ["ΟΔΟΣ SATIŞ", "os s", 0],
    ["ΟΔΟΣ SATIŞ", "ς sat", 1], // a final sigma, then the rest
    ["ΟΔΟΣ ΣΑ", "οδος σα", 1], // final where a word ends, not before a letter
    ["ΣA", "σa", 1],
    ["ΣA", "a", 1],
    ["SATIŞ #12", "satış #12", 0], // a capital I is a dotted i
    ["SATIŞ #12", "satiş #12", 1],
    ["Satış #120", "satış #12", 1],
    ["satış #1 2", "satış #12", 0],
    ["Işık", "işık", 1],
    ["Çağrı ÇAĞRI", "çağri", 1],
    ["\u212AARGO ış", "kargo ış", 1],
    ["İŞ", "i\u0307ş", 1],
    ["İŞ", "iş", 0],
    ["a\u0000B", "a\u0000b", 1],
  ] as const)("%j holds %j: %j", (text, part, found) => {
    expect(shop.select("SELECT lower_contains($1, $2) AS found", [text, part])).toEqual([{ found }]);
  });

  it("leaves SQLite's own lower() to ASCII, as the plug-in does", () => {
    expect(shop.select("SELECT lower('İŞ') AS lowered")).toEqual([{ lowered: "İŞ" }]);
  });
});

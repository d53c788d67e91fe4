// The brand list as the quick purchase loads it, from a database made by our own migrations.
import { afterEach, expect, it } from "vitest";
import { installFakeBridge } from "../../test/fakeBridge";
import { SqliteShop } from "../../test/sqliteShop";
import { loadBrands } from "./lookups";

let shop: SqliteShop | undefined;

afterEach(() => {
  shop?.remove();
});

it("lists the brands by their sort order, not as they were added nor by name", { timeout: 60_000 }, async () => {
  shop = new SqliteShop();
  shop.exec(`
    DELETE FROM models;
    DELETE FROM brands;
    INSERT INTO brands (id, name, sort_order) VALUES (1, 'Apple', 3), (2, 'Xiaomi', 1), (3, 'Samsung', 2);
  `);
  installFakeBridge(shop.answer());
  expect(await loadBrands()).toEqual([
    { id: 2, name: "Xiaomi" },
    { id: 3, name: "Samsung" },
    { id: 1, name: "Apple" },
  ]);
});

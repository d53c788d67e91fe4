import { beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeBridge } from "../test/fakeBridge";

// The handle lives for the life of the page, so each test takes a fresh copy of the module.
async function freshDb() {
  vi.resetModules();
  return import("./db");
}

describe("database access", () => {
  beforeEach(() => vi.resetModules());

  it("shares one load between selects started before it finishes", async () => {
    const load = deferred<string>();
    const bridge = installFakeBridge((cmd, args) => {
      if (cmd === "plugin:sql|load") return load.promise;
      return [{ query: args.query }];
    });
    const db = await freshDb();
    const first = db.dbSelect("SELECT 1");
    const second = db.dbSelect("SELECT 2");
    const third = db.dbExecute("UPDATE phones SET model = $1", ["x"]);
    await Promise.resolve();
    expect(bridge.callsOf("plugin:sql|load")).toEqual([{ cmd: "plugin:sql|load", args: { db: "sqlite:kivo.db" } }]);
    expect(bridge.callsOf("plugin:sql|select")).toHaveLength(0);

    load.resolve("sqlite:kivo.db");
    await Promise.all([first, second, third]);
    await db.dbSelect("SELECT 3");
    expect(bridge.callsOf("plugin:sql|load")).toHaveLength(1);
    expect(bridge.callsOf("plugin:sql|select").map((c) => c.args)).toEqual([
      { db: "sqlite:kivo.db", query: "SELECT 1", values: [] },
      { db: "sqlite:kivo.db", query: "SELECT 2", values: [] },
      { db: "sqlite:kivo.db", query: "SELECT 3", values: [] },
    ]);
  });

  it("names the database by the handle the load answered", async () => {
    const bridge = installFakeBridge((cmd) => (cmd === "plugin:sql|load" ? "sqlite:/home/u/kivo.db" : []));
    const db = await freshDb();
    await db.dbSelect("SELECT id FROM phones WHERE imei1 = $1 OR imei2 = $1", ["3520"]);
    expect(bridge.callsOf("plugin:sql|select")[0].args).toEqual({
      db: "sqlite:/home/u/kivo.db",
      query: "SELECT id FROM phones WHERE imei1 = $1 OR imei2 = $1",
      values: ["3520"],
    });
  });

  it("keeps a failed load, so every later call fails the same way", async () => {
    const bridge = installFakeBridge((cmd) => {
      if (cmd === "plugin:sql|load") throw "migration 7 was previously applied but has been modified";
      return [];
    });
    const db = await freshDb();
    for (const call of [() => db.dbSelect("SELECT 1"), () => db.dbSelectOne("SELECT 1"), () => db.dbExecute("DELETE FROM x")]) {
      await expect(call()).rejects.toBe("migration 7 was previously applied but has been modified");
    }
    expect(bridge.callsOf("plugin:sql|load")).toHaveLength(1);
    expect(bridge.callsOf("plugin:sql|select")).toHaveLength(0);
  });

  it.each([
    [[], null],
    [[{ id: 4 }], { id: 4 }],
    [[{ id: 9 }, { id: 8 }], { id: 9 }],
  ])("dbSelectOne of %j yields %j and adds no LIMIT", async (rows, one) => {
    const bridge = installFakeBridge((cmd) => (cmd === "plugin:sql|load" ? "sqlite:kivo.db" : rows));
    const db = await freshDb();
    expect(await db.dbSelectOne("SELECT id FROM phones")).toEqual(one);
    expect(bridge.callsOf("plugin:sql|select")[0].args.query).toBe("SELECT id FROM phones");
  });

  it("turns the execute pair into rowsAffected and lastInsertId", async () => {
    installFakeBridge((cmd) => (cmd === "plugin:sql|load" ? "sqlite:kivo.db" : [1, 17]));
    const db = await freshDb();
    expect(await db.dbExecute("INSERT INTO expenses (amount) VALUES ($1)", [5000])).toEqual({
      rowsAffected: 1,
      lastInsertId: 17,
    });
  });

  it("passes a failed statement's message on and does not retry it", async () => {
    const bridge = installFakeBridge((cmd) => {
      if (cmd === "plugin:sql|load") return "sqlite:kivo.db";
      throw "no such table: phonez";
    });
    const db = await freshDb();
    await expect(db.dbSelect("SELECT * FROM phonez")).rejects.toBe("no such table: phonez");
    expect(bridge.callsOf("plugin:sql|select")).toHaveLength(1);
  });
});

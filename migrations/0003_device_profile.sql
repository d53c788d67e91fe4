-- Cihaz profili: telefonun menşei (yurt içi / yurt dışı) ve markaya özgü kalite kontrolleri.
-- Kontroller anahtar-değer olarak tutulur; yeni bir marka profili şema değişikliği gerektirmez.
-- Bir telefonun kontrol kümesi her seferinde bütün olarak değiştirilir; işaretsiz kontrolün satırı yoktur.

ALTER TABLE phones ADD COLUMN region TEXT CHECK (region IN ('domestic', 'import'));

CREATE TABLE phone_checks (
    id INTEGER PRIMARY KEY,
    phone_id INTEGER NOT NULL REFERENCES phones(id),
    check_key TEXT NOT NULL,
    value INTEGER NOT NULL DEFAULT 1,
    checked_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    UNIQUE (phone_id, check_key)
);

CREATE INDEX idx_phone_checks_phone ON phone_checks(phone_id);

-- Masraf kategorisi serbest metin olur: kullanıcı başlığı kendisi yazar, sabit liste yoktur.
-- expenses tablosu kategori CHECK'i olmadan yeniden kurulur. Hiçbir tablo expenses'a başvurmadığı
-- için bu yeniden kurulum göç işleminin kendi işlemi içinde, yabancı anahtarlar açıkken yapılır.
-- Eski kategori kodları (screen, battery, repair, labor, shipping, other) olduğu gibi kalır.

-- Yarım kalmış eski bir denemeden kalan tablo.
DROP TABLE IF EXISTS expenses_new;

-- expenses'ı doğrudan ya da v_phone_cost üzerinden okuyan görünümler: tablo yeniden adlandırılırken
-- SQLite bağlı her görünümü denetler ve expenses yokken bu denetim "no such table" ile düşer.
DROP VIEW IF EXISTS v_stock_value;
DROP VIEW IF EXISTS v_phone_profit;
DROP VIEW IF EXISTS v_phone_cost;
DROP VIEW IF EXISTS v_phone_timeline;

CREATE TABLE expenses_new (
    id INTEGER PRIMARY KEY,
    phone_id INTEGER NOT NULL REFERENCES phones(id),
    acquisition_id INTEGER NOT NULL REFERENCES acquisitions(id),
    category TEXT NOT NULL,
    description TEXT,
    amount INTEGER NOT NULL,
    date TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    is_warranty_cost INTEGER NOT NULL DEFAULT 0,
    created_by INTEGER,
    deleted_at TEXT
);

-- Kimlikler dahil her satır, on sütunun tümü adıyla.
INSERT INTO expenses_new (id, phone_id, acquisition_id, category, description, amount, date, is_warranty_cost, created_by, deleted_at)
SELECT id, phone_id, acquisition_id, category, description, amount, date, is_warranty_cost, created_by, deleted_at
FROM expenses;

DROP TABLE expenses;
ALTER TABLE expenses_new RENAME TO expenses;

-- Dizin tabloyla birlikte gitti.
CREATE INDEX idx_expenses_acq ON expenses(acquisition_id);

-- Görünümler ilk tanımlarıyla, aynen.
CREATE VIEW v_phone_cost AS
SELECT
    a.id AS acquisition_id,
    a.phone_id AS phone_id,
    a.price
        + COALESCE((SELECT SUM(e.amount) FROM expenses e WHERE e.acquisition_id = a.id AND e.deleted_at IS NULL), 0)
        + COALESCE((SELECT SUM(pr.cost) FROM part_replacements pr WHERE pr.acquisition_id = a.id), 0) AS total_cost
FROM acquisitions a
WHERE a.deleted_at IS NULL;

CREATE VIEW v_phone_profit AS
SELECT
    s.id AS sale_id,
    s.phone_id AS phone_id,
    s.acquisition_id AS acquisition_id,
    s.price AS sale_price,
    c.total_cost AS total_cost,
    s.price - c.total_cost AS net_profit,
    s.date AS sale_date
FROM sales s
JOIN v_phone_cost c ON c.acquisition_id = s.acquisition_id
WHERE s.deleted_at IS NULL;

CREATE VIEW v_stock_value AS
SELECT
    COUNT(*) AS phone_count,
    COALESCE(SUM(c.total_cost), 0) AS total_value
FROM phones p
JOIN v_phone_cost c ON c.acquisition_id = p.current_acquisition_id
WHERE p.status = 'in_stock' AND p.ownership = 'stock' AND p.deleted_at IS NULL;

CREATE VIEW v_phone_timeline AS
SELECT a.phone_id AS phone_id, a.date AS date, 'acquisition' AS event_type, a.id AS ref_id, a.price AS amount, a.notes AS note
FROM acquisitions a WHERE a.deleted_at IS NULL
UNION ALL
SELECT s.phone_id, s.date, 'sale', s.id, s.price, s.notes
FROM sales s WHERE s.deleted_at IS NULL
UNION ALL
SELECT e.phone_id, e.date, 'expense', e.id, e.amount, COALESCE(e.description, e.category)
FROM expenses e WHERE e.deleted_at IS NULL
UNION ALL
SELECT pr.phone_id, pr.date, 'part', pr.id, pr.cost, pr.part_type || ' (' || pr.quality || ')'
FROM part_replacements pr
UNION ALL
SELECT wr.phone_id, wr.date, 'warranty_return', wr.id, 0, wr.issue
FROM warranty_returns wr
UNION ALL
SELECT r.phone_id, r.date, 'return', r.id, r.refund_amount, r.reason
FROM returns r
UNION ALL
SELECT rv.phone_id, rv.created_at, 'reservation', rv.id, rv.deposit, rv.status
FROM reservations rv;

-- KIVO ZADUVA veritabanının ilk şeması.
-- Kapsam: dükkân yalnızca telefon alır ve satar. Tamir, servis ya da yedek parça satışı
-- modülü yoktur; parça değişimi ve donanım testi yalnızca telefonun geçmişi olarak tutulur.
-- Kurallar:
--   * Para her yerde INTEGER kuruştur (1 TL = 100 kuruş); hiçbir tutar sütunu REAL değildir.
--   * Tarihler yerel saatle ISO-8601 biçiminde TEXT'tir: 'YYYY-MM-DD HH:MM:SS', yalnız gün
--     için 'YYYY-MM-DD'. Varsayılan değer datetime('now','localtime')'dır.
--   * Silme yumuşaktır: deleted_at NULL iken satır canlıdır.
--   * Her tablonun kimliği id INTEGER PRIMARY KEY'dir (SQLite satır kimliği, AUTOINCREMENT yok).
--   * Sıralı değerler CHECK listesiyle korunur; türetilen rakamlar tetikleyici değil görünümdür.
--   * Bir telefonun her alışı yeni bir sahiplik dönemi açar; maliyet ve kâr dönem başınadır.

-- Markalar ve katalog modelleri.
CREATE TABLE brands (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    sort_order INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE models (
    id INTEGER PRIMARY KEY,
    brand_id INTEGER NOT NULL REFERENCES brands(id),
    name TEXT NOT NULL,
    default_ram INTEGER,
    storage_options TEXT NOT NULL DEFAULT '[]',
    sort_order INTEGER NOT NULL DEFAULT 0,
    UNIQUE (brand_id, name)
);

-- Kişiler: müşteri ve tedarikçi aynı tabloda.
CREATE TABLE contacts (
    id INTEGER PRIMARY KEY,
    type TEXT NOT NULL DEFAULT 'both' CHECK (type IN ('customer', 'supplier', 'both')),
    full_name TEXT NOT NULL,
    phone_number TEXT,
    tc_no_encrypted TEXT,
    address TEXT,
    notes TEXT,
    id_photo_path TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    updated_at TEXT,
    deleted_at TEXT
);

-- Telefon: dükkânın tanıdığı tek bir fiziksel cihaz, stok kalemi.
CREATE TABLE phones (
    id INTEGER PRIMARY KEY,
    imei1 TEXT NOT NULL UNIQUE,
    imei2 TEXT,
    brand_id INTEGER REFERENCES brands(id),
    model_id INTEGER REFERENCES models(id),
    color TEXT,
    storage_gb INTEGER,
    ram_gb INTEGER,
    serial_no TEXT,
    cosmetic_grade TEXT CHECK (cosmetic_grade IN ('A', 'B', 'C', 'D')),
    battery_health INTEGER,
    battery_cycles INTEGER,
    ownership TEXT NOT NULL DEFAULT 'stock' CHECK (ownership IN ('stock', 'consignment')),
    status TEXT NOT NULL DEFAULT 'in_stock' CHECK (status IN ('in_stock', 'reserved', 'sold', 'returned', 'scrap', 'consigned')),
    current_acquisition_id INTEGER,
    list_price INTEGER,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    updated_at TEXT,
    deleted_at TEXT
);

-- Alış: bir sahiplik dönemini açar. current_acquisition_id bilinçli olarak yabancı anahtar değildir.
CREATE TABLE acquisitions (
    id INTEGER PRIMARY KEY,
    phone_id INTEGER NOT NULL REFERENCES phones(id),
    contact_id INTEGER REFERENCES contacts(id),
    date TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    price INTEGER NOT NULL,
    payment_method TEXT NOT NULL DEFAULT 'cash' CHECK (payment_method IN ('cash', 'pos', 'transfer', 'mixed')),
    source TEXT NOT NULL DEFAULT 'walk_in' CHECK (source IN ('walk_in', 'trade_in', 'wholesale', 'return')),
    trade_in_sale_id INTEGER,
    notes TEXT,
    created_by INTEGER,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    deleted_at TEXT
);

-- Satış: acquisition_id ile adlandırılan sahiplik dönemini kapatır.
CREATE TABLE sales (
    id INTEGER PRIMARY KEY,
    phone_id INTEGER NOT NULL REFERENCES phones(id),
    acquisition_id INTEGER NOT NULL REFERENCES acquisitions(id),
    contact_id INTEGER REFERENCES contacts(id),
    date TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    price INTEGER NOT NULL,
    payment_method TEXT NOT NULL DEFAULT 'cash' CHECK (payment_method IN ('cash', 'pos', 'transfer', 'mixed', 'installment')),
    trade_in_acquisition_id INTEGER REFERENCES acquisitions(id),
    installment_plan_id INTEGER,
    notes TEXT,
    created_by INTEGER,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    deleted_at TEXT
);

-- Dükkân garantisi ve garanti dönüşleri: süreç değil, olay kaydı.
CREATE TABLE warranties (
    id INTEGER PRIMARY KEY,
    sale_id INTEGER NOT NULL UNIQUE REFERENCES sales(id),
    type TEXT NOT NULL DEFAULT 'store' CHECK (type IN ('store', 'import', 'manufacturer', 'none')),
    months INTEGER NOT NULL DEFAULT 0,
    start_date TEXT NOT NULL,
    end_date TEXT NOT NULL,
    terms TEXT,
    voided_at TEXT
);

CREATE TABLE warranty_returns (
    id INTEGER PRIMARY KEY,
    warranty_id INTEGER NOT NULL REFERENCES warranties(id),
    phone_id INTEGER NOT NULL REFERENCES phones(id),
    date TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    issue TEXT NOT NULL,
    resolved_at TEXT,
    note TEXT
);

-- Masraf: bir sahiplik döneminin maliyetini artırır.
CREATE TABLE expenses (
    id INTEGER PRIMARY KEY,
    phone_id INTEGER NOT NULL REFERENCES phones(id),
    acquisition_id INTEGER NOT NULL REFERENCES acquisitions(id),
    category TEXT NOT NULL CHECK (category IN ('screen', 'battery', 'repair', 'labor', 'shipping', 'other')),
    description TEXT,
    amount INTEGER NOT NULL,
    date TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    is_warranty_cost INTEGER NOT NULL DEFAULT 0,
    created_by INTEGER,
    deleted_at TEXT
);

-- Donanım testleri ve parça değişimleri: telefonun geçmişi.
CREATE TABLE hardware_tests (
    id INTEGER PRIMARY KEY,
    phone_id INTEGER NOT NULL REFERENCES phones(id),
    acquisition_id INTEGER REFERENCES acquisitions(id),
    test_type TEXT NOT NULL CHECK (test_type IN ('face_id', 'touch_id', 'true_tone', 'wifi', 'bluetooth', 'gps', 'nfc', 'sim', 'speaker', 'mic', 'vibration', 'proximity', 'light_sensor', 'charging', 'front_camera', 'rear_camera', 'flash')),
    result TEXT NOT NULL CHECK (result IN ('ok', 'issue', 'fail')),
    note TEXT,
    tested_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);

CREATE TABLE part_replacements (
    id INTEGER PRIMARY KEY,
    phone_id INTEGER NOT NULL REFERENCES phones(id),
    acquisition_id INTEGER REFERENCES acquisitions(id),
    part_type TEXT NOT NULL CHECK (part_type IN ('screen', 'battery', 'back_glass', 'housing', 'camera', 'charging_port', 'speaker', 'mic', 'motherboard', 'face_id', 'touch_id')),
    quality TEXT NOT NULL CHECK (quality IN ('original', 'aftermarket', 'refurbished')),
    cost INTEGER NOT NULL DEFAULT 0,
    date TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    note TEXT
);

-- Cari hesap: alacak (credit) dükkânın kişiye borcu, borç (debit) kişinin dükkâna borcu.
CREATE TABLE ledger_entries (
    id INTEGER PRIMARY KEY,
    contact_id INTEGER NOT NULL REFERENCES contacts(id),
    date TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    ref_type TEXT NOT NULL CHECK (ref_type IN ('acquisition', 'sale', 'payment', 'return', 'consignment', 'adjustment')),
    ref_id INTEGER,
    debit INTEGER NOT NULL DEFAULT 0,
    credit INTEGER NOT NULL DEFAULT 0,
    note TEXT,
    created_by INTEGER
);

-- Taksit planları, taksitler ve ödemeler.
CREATE TABLE installment_plans (
    id INTEGER PRIMARY KEY,
    sale_id INTEGER NOT NULL REFERENCES sales(id),
    total INTEGER NOT NULL,
    down_payment INTEGER NOT NULL DEFAULT 0,
    installment_count INTEGER NOT NULL
);

CREATE TABLE installments (
    id INTEGER PRIMARY KEY,
    plan_id INTEGER NOT NULL REFERENCES installment_plans(id),
    seq INTEGER NOT NULL,
    due_date TEXT NOT NULL,
    amount INTEGER NOT NULL,
    paid_payment_id INTEGER
);

CREATE TABLE payments (
    id INTEGER PRIMARY KEY,
    contact_id INTEGER NOT NULL REFERENCES contacts(id),
    date TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    amount INTEGER NOT NULL,
    direction TEXT NOT NULL CHECK (direction IN ('in', 'out')),
    method TEXT NOT NULL DEFAULT 'cash' CHECK (method IN ('cash', 'pos', 'transfer')),
    installment_id INTEGER REFERENCES installments(id),
    note TEXT,
    created_by INTEGER
);

-- Kasa: nakit, kart ve havale hareketleri; yön işareti verir.
CREATE TABLE till_entries (
    id INTEGER PRIMARY KEY,
    date TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    direction TEXT NOT NULL CHECK (direction IN ('in', 'out')),
    method TEXT NOT NULL DEFAULT 'cash' CHECK (method IN ('cash', 'pos', 'transfer', 'other')),
    amount INTEGER NOT NULL,
    ref_type TEXT,
    ref_id INTEGER,
    note TEXT,
    created_by INTEGER
);

CREATE TABLE till_closures (
    id INTEGER PRIMARY KEY,
    date TEXT NOT NULL UNIQUE,
    expected_cash INTEGER NOT NULL,
    counted_cash INTEGER NOT NULL,
    difference INTEGER NOT NULL,
    pos_total INTEGER NOT NULL DEFAULT 0,
    transfer_total INTEGER NOT NULL DEFAULT 0,
    note TEXT,
    closed_by INTEGER,
    closed_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);

-- Rezervasyon ve iadeler.
CREATE TABLE reservations (
    id INTEGER PRIMARY KEY,
    phone_id INTEGER NOT NULL REFERENCES phones(id),
    contact_id INTEGER NOT NULL REFERENCES contacts(id),
    deposit INTEGER NOT NULL DEFAULT 0,
    until_date TEXT,
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'completed', 'cancelled', 'expired')),
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);

CREATE TABLE returns (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL CHECK (kind IN ('sale_return', 'purchase_return')),
    sale_id INTEGER REFERENCES sales(id),
    acquisition_id INTEGER REFERENCES acquisitions(id),
    phone_id INTEGER NOT NULL REFERENCES phones(id),
    date TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    reason TEXT,
    refund_amount INTEGER NOT NULL DEFAULT 0,
    restock INTEGER NOT NULL DEFAULT 1,
    note TEXT,
    created_by INTEGER
);

-- Kullanıcılar, değişiklik günlüğü, ayarlar, ekler ve yedek kayıtları.
CREATE TABLE users (
    id INTEGER PRIMARY KEY,
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    display_name TEXT NOT NULL,
    role TEXT NOT NULL DEFAULT 'staff' CHECK (role IN ('owner', 'manager', 'staff')),
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);

CREATE TABLE audit_log (
    id INTEGER PRIMARY KEY,
    user_id INTEGER,
    action TEXT NOT NULL,
    entity TEXT NOT NULL,
    entity_id INTEGER,
    before_json TEXT,
    after_json TEXT,
    at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);

-- Her değer bir JSON metnidir.
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE TABLE attachments (
    id INTEGER PRIMARY KEY,
    entity TEXT NOT NULL CHECK (entity IN ('phone', 'contact')),
    entity_id INTEGER NOT NULL,
    kind TEXT NOT NULL DEFAULT 'photo' CHECK (kind IN ('photo', 'id_scan', 'receipt')),
    path TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);

CREATE TABLE backups (
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL,
    size INTEGER,
    kind TEXT NOT NULL DEFAULT 'auto' CHECK (kind IN ('auto', 'manual')),
    checksum TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);

-- Sık aramalar için dizinler.
CREATE INDEX idx_phones_status ON phones(status) WHERE deleted_at IS NULL;
CREATE INDEX idx_phones_model ON phones(model_id);
CREATE INDEX idx_acq_phone ON acquisitions(phone_id, date);
CREATE INDEX idx_sales_phone ON sales(phone_id, date);
CREATE INDEX idx_sales_date ON sales(date);
CREATE INDEX idx_expenses_acq ON expenses(acquisition_id);
CREATE INDEX idx_ledger_contact ON ledger_entries(contact_id, date);
CREATE INDEX idx_inst_due ON installments(due_date) WHERE paid_payment_id IS NULL;
CREATE INDEX idx_till_date ON till_entries(date);

-- Bir sahiplik döneminin maliyeti: alış fiyatı + canlı masraflar + parça değişimleri.
CREATE VIEW v_phone_cost AS
SELECT
    a.id AS acquisition_id,
    a.phone_id AS phone_id,
    a.price
        + COALESCE((SELECT SUM(e.amount) FROM expenses e WHERE e.acquisition_id = a.id AND e.deleted_at IS NULL), 0)
        + COALESCE((SELECT SUM(pr.cost) FROM part_replacements pr WHERE pr.acquisition_id = a.id), 0) AS total_cost
FROM acquisitions a
WHERE a.deleted_at IS NULL;

-- Kişi bakiyesi: artı değer dükkânın borcu, eksi değer kişinin borcu.
CREATE VIEW v_contact_balance AS
SELECT
    contact_id,
    SUM(credit) - SUM(debit) AS balance
FROM ledger_entries
GROUP BY contact_id;

-- Stok değeri: stoktaki kendi telefonlarımızın güncel dönem maliyeti; her zaman tek satır.
CREATE VIEW v_stock_value AS
SELECT
    COUNT(*) AS phone_count,
    COALESCE(SUM(c.total_cost), 0) AS total_value
FROM phones p
JOIN v_phone_cost c ON c.acquisition_id = p.current_acquisition_id
WHERE p.status = 'in_stock' AND p.ownership = 'stock' AND p.deleted_at IS NULL;

-- Süren dükkân garantileri; bitiş gününün başlangıcında listeden düşer.
CREATE VIEW v_warranty_active AS
SELECT
    w.id,
    w.sale_id,
    w.type,
    w.months,
    w.start_date,
    w.end_date,
    w.terms,
    w.voided_at,
    s.phone_id AS phone_id,
    s.contact_id AS contact_id,
    CAST(julianday(w.end_date) - julianday('now','localtime') AS INTEGER) AS days_left
FROM warranties w
JOIN sales s ON s.id = w.sale_id
WHERE w.voided_at IS NULL
  AND s.deleted_at IS NULL
  AND julianday(w.end_date) >= julianday('now','localtime');

-- Telefonun geçmişi: tüm olaylar tek listede; sütun adları ilk seçimden gelir.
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

-- Satış kârı: satış fiyatı eksi dönemin toplam maliyeti.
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

-- Stokta bekleme süresi, gün olarak.
CREATE VIEW v_stock_aging AS
SELECT
    p.id AS phone_id,
    a.date AS acquired_at,
    CAST(julianday('now','localtime') - julianday(a.date) AS INTEGER) AS days_in_stock
FROM phones p
JOIN acquisitions a ON a.id = p.current_acquisition_id
WHERE p.status IN ('in_stock', 'reserved') AND p.ownership = 'stock' AND p.deleted_at IS NULL;

-- Sürüm 1.6.0 ile geldi.
-- Kısmi ödeme: amount_paid müşterinin şimdiye dek ödediği kuruş tutarıdır; kalan borç
-- price - amount_paid olarak hesaplanır, ayrı bir durum sütunu yoktur.
-- Kısmi ödemeden önceki her satış (yumuşak silinenler dahil) tam ödenmiş sayılır.

ALTER TABLE sales ADD COLUMN amount_paid INTEGER NOT NULL DEFAULT 0;

UPDATE sales SET amount_paid = price;

-- Bekleyen ödemeler listesi yalnız ödenmemiş canlı satışları tarar.
CREATE INDEX idx_sales_pending_payment ON sales(date) WHERE deleted_at IS NULL AND amount_paid < price;

-- Üretici garantisinin bitiş günü (YYYY-MM-DD), alışla birlikte girilir.
-- Kalan süre gösterildiği anda bu tarihten hesaplanır; saklanmaz.

ALTER TABLE phones ADD COLUMN warranty_until TEXT;

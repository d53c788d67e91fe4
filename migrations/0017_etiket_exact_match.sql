-- Sürüm 1.7.1 ile geldi.
-- Etiket numaraları tam eşleşmeyle (büyük-küçük harf duyarlı) tekildir; uygulamanın kendi etiket
-- denetimleri de aynı karşılaştırmayı yapar. "A-154" ve "a-154" artık iki ayrı etikettir.
-- Büyük-küçük harfe duyarsız dizin kaldırılır ve düz sütun üzerinde yeniden kurulur.

DROP INDEX IF EXISTS idx_phones_etiket_numarasi;

CREATE UNIQUE INDEX idx_phones_etiket_numarasi ON phones(etiket_numarasi) WHERE etiket_numarasi IS NOT NULL;

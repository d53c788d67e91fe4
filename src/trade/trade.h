// The shop's trade: buying a phone, correcting what is recorded about it, selling it, collecting
// what a buyer still owes, and taking a purchase or a sale back out.
//
// Every operation here works on the pool it is given (the desktop command and the API each look
// the main pool up themselves), checks what the schema cannot check before it touches the
// database, then runs as one BEGIN IMMEDIATE transaction: either all of its rows land or none
// does. A refusal is one Turkish message; a database failure is the database's own text, unframed.
// No operation writes a log line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/db.h"
#include "trade/records.h"
#include "util/result.h"

namespace trade {

// The phone-quality rules shared by a purchase and the quality edit, checked in this order, the
// first failure answering:
//   grade exactly one of "Sıfır", "Sıfır Gibi", "İyi", "Normal", "Temiz Kullanılmış"
//                                               else "Kozmetik kademesi zorunludur."
//   battery health, when given, within 1..100   else "Pil sağlığı 1-100 arasında olmalıdır."
//   region exactly "domestic" or "import"       else "Menşei seçimi zorunludur (yurt içi / yurt dışı)."
//   every check key 1..40 bytes of a-z and _    else "Geçersiz kontrol anahtarı."
util::Status check_phone_quality(std::string_view cosmetic_grade, std::optional<std::int64_t> battery_health,
                                 std::string_view region, std::span<const std::string_view> check_keys);

// Records one purchase and answers the phone's id. A phone never seen before (or one without
// IMEI) becomes a new "in_stock" phone; a known IMEI of a phone that left the shop (sold, returned,
// scrap) is bought back on its existing row; a known phone still in the shop is refused with
// "Bu telefon zaten dükkânda görünüyor; yeni alış açılamaz.". Finds or creates the brand, creates
// a supplier contact for a name of at least 2 bytes when no contactId is given, writes the
// purchase with the seller's snapshot, replaces the ticked checks, writes the seller's two ledger
// rows when there is a contact and one outgoing till row ("mixed" booked as cash). A tag another
// phone carries is refused with "Etiket numarası "<tag>" başka bir telefonda kullanılıyor.". A
// negative price is refused with "Alış fiyatı negatif olamaz." only once every other check has
// passed, so it never hides another refusal (0 is allowed).
util::Result<std::int64_t> save_purchase_impl(const db::PoolHandle& pool, const PurchaseArgs& args);

// Sets a phone's quality: grade, battery health (nullopt clears it), region and exactly the ticked
// checks given. Rules as check_phone_quality. An id that names no phone changes nothing (and fails
// on the foreign key when checks are given).
util::Status update_phone_quality(const db::PoolHandle& pool, const PhoneQualityArgs& args);

// Sets a phone's shelf tag: trimmed, a blank or absent tag clears it. A tag that any other phone
// row carries, compared exactly and soft-deleted phones included, is refused with
// "Etiket numarası "<tag>" başka bir telefonda kullanılıyor.". An id that names no phone
// changes nothing and succeeds.
util::Status update_phone_tag_impl(const db::PoolHandle& pool, std::int64_t phone_id,
                                   const std::optional<std::string>& tag);

// Sets a phone's first IMEI: trimmed, a blank or absent value clears it; imei2 is never changed.
// A value that another phone which is not soft-deleted holds as imei1 or imei2 is refused with
// "IMEI "<imei>" başka bir telefonda kayıtlı.". No format check. An id that names no phone changes
// nothing and succeeds.
util::Status update_phone_imei_impl(const db::PoolHandle& pool, std::int64_t phone_id,
                                    const std::optional<std::string>& imei1);

// Rewrites the person's snapshot (name and phone, trimmed, blank stored as NULL) of one purchase
// or sale, and the contact linked to that row: its name only when one is given, its phone always.
// A kind other than "acquisition" or "sale" is refused with "Geçersiz kayıt türü.". A row without
// a contact, or an id that names no row, changes no contact and succeeds.
util::Status update_contact_info(const db::PoolHandle& pool, const ContactInfoArgs& args);

// Deletes one purchase with its expenses, till and ledger rows and puts its phone back as it was
// before (store::purge_acquisition_rows, whose refusals it answers).
util::Status delete_purchase(const db::PoolHandle& pool, std::int64_t acquisition_id);

// Records one sale and answers the sale's id. Checked before the database, first failure
// answering: price above 0 ("Satış fiyatı sıfırdan büyük olmalıdır."), method "pos", "transfer"
// or "cash" ("Geçersiz ödeme türü."), 1 <= amountPaid <= price ("Alınan ödeme sıfırdan büyük ve
// satış tutarını aşmamalıdır."), for "pos" amountPaid = price ("POS ödemesinde tutar satış
// fiyatına eşit olmalıdır.") and a commission that is absent or a valid fixed (0..price kuruş) or
// percent (0..10000 hundredths) pair ("Geçersiz banka komisyonu."); other methods carry no
// commission. Then the phone must exist ("Telefon bulunamadı."), be "in_stock" or "reserved"
// ("Bu telefon stokta değil; satılamaz.") and have a current purchase ("Telefonun alış kaydı
// yok."). Creates a customer contact for a trimmed name of at least 2 bytes, writes the sale,
// marks the phone sold, writes the customer's two ledger rows when a contact was created and one
// incoming till row of amountPaid minus the commission.
util::Result<std::int64_t> save_sale_impl(const db::PoolHandle& pool, const SaleArgs& args);

// Collects `amount` kuruş still owed on a sale: amount above 0 ("Ödeme tutarı sıfırdan büyük
// olmalıdır.", checked first), the sale must exist ("Satış bulunamadı."), still be owed something
// ("Bu satışın bekleyen bir alacağı yok.") and at least `amount` ("Ödeme tutarı kalan alacaktan
// fazla olamaz."). Raises the amount paid, writes one incoming cash till row and, when the sale has
// a contact, one payment ledger row, both noted "Bekleyen tahsilat".
util::Status record_payment_impl(const db::PoolHandle& pool, std::int64_t sale_id, std::int64_t amount);

// Deletes one sale with its till, ledger and warranty rows (store::purge_sale_rows). The phone
// keeps its "sold" status. An id that names no sale deletes nothing and succeeds.
util::Status delete_sale(const db::PoolHandle& pool, std::int64_t sale_id);

}  // namespace trade

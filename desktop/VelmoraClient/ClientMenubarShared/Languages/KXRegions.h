/*
 * Turns a locale identifier into an English region name, and back, by means of compile-time text
 * pairs. A region is spelled out in two string constants, and kRegionTable refers to those
 * constants instead of repeating their text, so a changed spelling reaches its row by itself.
 * Nothing runs here and no state can change: a reader walks the rows, compares one side as whole
 * text and takes the other. Position carries meaning, because the English regions come first and
 * the other languages follow alphabetically by their English names. A new region in the table
 * takes two constants, a row at the wanted place and a larger array size.
 */
#pragma once
// The regions the client can be shown in: for each, its locale identifier
// (locale…) and its English name (kRegion…Name), the name being the key of its
// translation. kRegionTable lists every region of the language menu's table in
// its fixed order; localeRussianRussia has constants but no row.

#include <array>
#include <string_view>

namespace KXRegions {

// Both the pointer and the characters behind it are constant, and inline gives every source file
// that includes the header the same variable. The type is a plain C string, so == between two of
// these compares addresses and not letters; wrap one side in std::string_view or std::string to
// compare text. The literals live for the whole run, so a view or pointer to them stays valid.
inline constexpr const char* localeEnglishAmericanSamoa = "en_AS";
// An English region is named by its country alone, without the language: "American Samoa", not
// "English (American Samoa)". The other languages use "Language (Country)". Code that splits a
// name at " (" to find the language therefore has to treat a name without parentheses as a case of
// its own.
inline constexpr const char* kRegionEnglishAmericanSamoaName = "American Samoa";
inline constexpr const char* localeEnglishAustralia = "en_AU";
inline constexpr const char* kRegionEnglishAustraliaName = "Australia";
// Belgium occurs under four languages: "en_BE", "nl_BE", "fr_BE" and "de_BE". The country code
// alone therefore doesn't identify a region; only the whole identifier does. The helper's calls
// that compare by country code accept several rows as equal, and a caller that wants one region
// has to take the language into account too.
inline constexpr const char* localeEnglishBelgium = "en_BE";
inline constexpr const char* kRegionEnglishBelgiumName = "Belgium";
// Belize comes before Botswana because the names are in alphabetical order, yet "en_BZ" sorts
// after "en_BW" as text. The identifiers are thus not in ascending order, and a binary search on
// them would miss rows; a lookup has to scan the table or build its own index.
inline constexpr const char* localeEnglishBelize = "en_BZ";
inline constexpr const char* kRegionEnglishBelizeName = "Belize";
inline constexpr const char* localeEnglishBotswana = "en_BW";
inline constexpr const char* kRegionEnglishBotswanaName = "Botswana";
inline constexpr const char* localeEnglishCanada = "en_CA";
inline constexpr const char* kRegionEnglishCanadaName = "Canada";
inline constexpr const char* localeEnglishGuam = "en_GU";
inline constexpr const char* kRegionEnglishGuamName = "Guam";
// This country text returns inside the names of "zh_HK", "zh_Hant_HK" and "zh_Hans_HK", so a
// search for names that contain "Hong Kong SAR China" finds four regions. Only a comparison of the
// whole name leads back to "en_HK".
inline constexpr const char* localeEnglishHongKongSARChina = "en_HK";
inline constexpr const char* kRegionEnglishHongKongSARChinaName = "Hong Kong SAR China";
// India is the country with a long list of languages here: seventeen identifiers end in "_IN",
// this one and sixteen others from "as_IN" to "ur_IN". Selecting by country code gives a list of
// candidates, not an answer.
inline constexpr const char* localeEnglishIndia = "en_IN";
inline constexpr const char* kRegionEnglishIndiaName = "India";
inline constexpr const char* localeEnglishIreland = "en_IE";
inline constexpr const char* kRegionEnglishIrelandName = "Ireland";
inline constexpr const char* localeEnglishJamaica = "en_JM";
inline constexpr const char* kRegionEnglishJamaicaName = "Jamaica";
inline constexpr const char* localeEnglishMalta = "en_MT";
inline constexpr const char* kRegionEnglishMaltaName = "Malta";
inline constexpr const char* localeEnglishMarshallIslands = "en_MH";
inline constexpr const char* kRegionEnglishMarshallIslandsName = "Marshall Islands";
inline constexpr const char* localeEnglishMauritius = "en_MU";
inline constexpr const char* kRegionEnglishMauritiusName = "Mauritius";
inline constexpr const char* localeEnglishNamibia = "en_NA";
inline constexpr const char* kRegionEnglishNamibiaName = "Namibia";
inline constexpr const char* localeEnglishNewZealand = "en_NZ";
inline constexpr const char* kRegionEnglishNewZealandName = "New Zealand";
inline constexpr const char* localeEnglishNorthernMarianaIslands = "en_MP";
inline constexpr const char* kRegionEnglishNorthernMarianaIslandsName = "Northern Mariana Islands";
inline constexpr const char* localeEnglishPakistan = "en_PK";
inline constexpr const char* kRegionEnglishPakistanName = "Pakistan";
inline constexpr const char* localeEnglishPhilippines = "en_PH";
inline constexpr const char* kRegionEnglishPhilippinesName = "Philippines";
inline constexpr const char* localeEnglishSingapore = "en_SG";
inline constexpr const char* kRegionEnglishSingaporeName = "Singapore";
inline constexpr const char* localeEnglishSouthAfrica = "en_ZA";
inline constexpr const char* kRegionEnglishSouthAfricaName = "South Africa";
inline constexpr const char* localeEnglishTrinidadAndTobago = "en_TT";
inline constexpr const char* kRegionEnglishTrinidadAndTobagoName = "Trinidad and Tobago";
// The names of "en_UM" and "en_VI" start with "U.S.", but each has its own country code. A test
// for the country "US" therefore leaves them out and accepts "en_US", "chr_US", "haw_US" and
// "es_US".
inline constexpr const char* localeEnglishUSMinorOutlyingIslands = "en_UM";
inline constexpr const char* kRegionEnglishUSMinorOutlyingIslandsName = "U.S. Minor Outlying Islands";
inline constexpr const char* localeEnglishUSVirginIslands = "en_VI";
inline constexpr const char* kRegionEnglishUSVirginIslandsName = "U.S. Virgin Islands";
// The United States stand before the United Kingdom, although the names alone would sort the other
// way round. In the table they are rows 24 and 25, counted from zero. Sorting the rows by name
// would swap them, so the order has to be kept as written and not recomputed.
inline constexpr const char* localeEnglishUnitedStates = "en_US";
inline constexpr const char* kRegionEnglishUnitedStatesName = "United States";
// The country code of the United Kingdom is GB. The letters "uk" do occur, but as the language
// code of Ukrainian in "uk_UA", so an identifier made up as "en_UK" matches no row. The language
// code "en-GB" needs its hyphen turned into an underscore first, since the comparison is on exact
// text.
inline constexpr const char* localeEnglishUnitedKingdom = "en_GB";
inline constexpr const char* kRegionEnglishUnitedKingdomName = "United Kingdom";
// Zimbabwe closes the English block, which fills rows 0 to 26 of the table. From the next region
// on, the name begins with the language. An English region added after this point would land among
// the names of the other form.
inline constexpr const char* localeEnglishZimbabwe = "en_ZW";
inline constexpr const char* kRegionEnglishZimbabweName = "Zimbabwe";
// The same two letters can be a language and a country: "af" is Afrikaans in "af_NA", while "AF"
// is Afghanistan in "ps_AF". Upper and lower case and the position in the identifier tell them
// apart, so lowering the case of a whole identifier before searching it for a code loses that
// difference.
inline constexpr const char* localeAfrikaansNamibia = "af_NA";
inline constexpr const char* kRegionAfrikaansNamibiaName = "Afrikaans (Namibia)";
inline constexpr const char* localeAfrikaansSouthAfrica = "af_ZA";
inline constexpr const char* kRegionAfrikaansSouthAfricaName = "Afrikaans (South Africa)";
inline constexpr const char* localeAlbanianAlbania = "sq_AL";
inline constexpr const char* kRegionAlbanianAlbaniaName = "Albanian (Albania)";
// Language "am" is Amharic and country "AM" is Armenia, as in "hy_AM" below. A case-blind search
// for "am" anywhere in the identifier would return both regions, so the part before the first
// underscore has to be cut out before it is compared.
inline constexpr const char* localeAmharicEthiopia = "am_ET";
inline constexpr const char* kRegionAmharicEthiopiaName = "Amharic (Ethiopia)";
// Arabic has seventeen regions and no row for the bare language. A lookup of "ar" by exact text
// finds nothing, while a scan for the first identifier starting with "ar_" stops here, at row 31,
// only because Algeria is first in the alphabet. The position isn't a statement about which
// country is preferred.
inline constexpr const char* localeArabicAlgeria = "ar_DZ";
inline constexpr const char* kRegionArabicAlgeriaName = "Arabic (Algeria)";
inline constexpr const char* localeArabicBahrain = "ar_BH";
inline constexpr const char* kRegionArabicBahrainName = "Arabic (Bahrain)";
inline constexpr const char* localeArabicEgypt = "ar_EG";
inline constexpr const char* kRegionArabicEgyptName = "Arabic (Egypt)";
inline constexpr const char* localeArabicIraq = "ar_IQ";
inline constexpr const char* kRegionArabicIraqName = "Arabic (Iraq)";
inline constexpr const char* localeArabicJordan = "ar_JO";
inline constexpr const char* kRegionArabicJordanName = "Arabic (Jordan)";
inline constexpr const char* localeArabicKuwait = "ar_KW";
inline constexpr const char* kRegionArabicKuwaitName = "Arabic (Kuwait)";
inline constexpr const char* localeArabicLebanon = "ar_LB";
inline constexpr const char* kRegionArabicLebanonName = "Arabic (Lebanon)";
inline constexpr const char* localeArabicLibya = "ar_LY";
inline constexpr const char* kRegionArabicLibyaName = "Arabic (Libya)";
inline constexpr const char* localeArabicMorocco = "ar_MA";
inline constexpr const char* kRegionArabicMoroccoName = "Arabic (Morocco)";
inline constexpr const char* localeArabicOman = "ar_OM";
inline constexpr const char* kRegionArabicOmanName = "Arabic (Oman)";
inline constexpr const char* localeArabicQatar = "ar_QA";
inline constexpr const char* kRegionArabicQatarName = "Arabic (Qatar)";
inline constexpr const char* localeArabicSaudiArabia = "ar_SA";
inline constexpr const char* kRegionArabicSaudiArabiaName = "Arabic (Saudi Arabia)";
inline constexpr const char* localeArabicSudan = "ar_SD";
inline constexpr const char* kRegionArabicSudanName = "Arabic (Sudan)";
inline constexpr const char* localeArabicSyria = "ar_SY";
inline constexpr const char* kRegionArabicSyriaName = "Arabic (Syria)";
inline constexpr const char* localeArabicTunisia = "ar_TN";
inline constexpr const char* kRegionArabicTunisiaName = "Arabic (Tunisia)";
inline constexpr const char* localeArabicUnitedArabEmirates = "ar_AE";
inline constexpr const char* kRegionArabicUnitedArabEmiratesName = "Arabic (United Arab Emirates)";
inline constexpr const char* localeArabicYemen = "ar_YE";
inline constexpr const char* kRegionArabicYemenName = "Arabic (Yemen)";
inline constexpr const char* localeArmenianArmenia = "hy_AM";
inline constexpr const char* kRegionArmenianArmeniaName = "Armenian (Armenia)";
inline constexpr const char* localeAssameseIndia = "as_IN";
inline constexpr const char* kRegionAssameseIndiaName = "Assamese (India)";
// The three Azerbaijani regions share language and country and differ in the script alone. The one
// without a script is a key in its own right: an exact lookup of "az_AZ" ends at this region and
// doesn't go on to either of the others.
inline constexpr const char* localeAzerbaijaniAzerbaijan = "az_AZ";
inline constexpr const char* kRegionAzerbaijaniAzerbaijanName = "Azerbaijani (Azerbaijan)";
// A four-letter script may stand between language and country. In "az_Cyrl_AZ" the underscores are
// at positions 2 and 7, so the country is the text after the last underscore, "AZ"; cutting at the
// first one would give "Cyrl_AZ". The language is still the text before the first.
inline constexpr const char* localeAzerbaijaniCyrillicAzerbaijan = "az_Cyrl_AZ";
inline constexpr const char* kRegionAzerbaijaniCyrillicAzerbaijanName = "Azerbaijani (Cyrillic, Azerbaijan)";
inline constexpr const char* localeAzerbaijaniLatinAzerbaijan = "az_Latn_AZ";
inline constexpr const char* kRegionAzerbaijaniLatinAzerbaijanName = "Azerbaijani (Latin, Azerbaijan)";
inline constexpr const char* localeBasqueSpain = "eu_ES";
inline constexpr const char* kRegionBasqueSpainName = "Basque (Spain)";
inline constexpr const char* localeBelarusianBelarus = "be_BY";
inline constexpr const char* kRegionBelarusianBelarusName = "Belarusian (Belarus)";
inline constexpr const char* localeBengaliBangladesh = "bn_BD";
inline constexpr const char* kRegionBengaliBangladeshName = "Bengali (Bangladesh)";
inline constexpr const char* localeBengaliIndia = "bn_IN";
inline constexpr const char* kRegionBengaliIndiaName = "Bengali (India)";
inline constexpr const char* localeBosnianBosniaAndHerzegovina = "bs_BA";
inline constexpr const char* kRegionBosnianBosniaAndHerzegovinaName = "Bosnian (Bosnia and Herzegovina)";
inline constexpr const char* localeBulgarianBulgaria = "bg_BG";
inline constexpr const char* kRegionBulgarianBulgariaName = "Bulgarian (Bulgaria)";
// The language code of Burmese is "my", while the country code "MY" belongs to Malaysia in
// "ms_MY". Myanmar itself is "MM". The name holds square brackets inside the parentheses, so the
// country part of "Burmese (Myanmar [Burma])" is "Myanmar [Burma]" and runs up to the closing
// parenthesis.
inline constexpr const char* localeBurmeseMyanmarBurma = "my_MM";
inline constexpr const char* kRegionBurmeseMyanmarBurmaName = "Burmese (Myanmar [Burma])";
inline constexpr const char* localeCatalanSpain = "ca_ES";
inline constexpr const char* kRegionCatalanSpainName = "Catalan (Spain)";
// Language codes can have three letters. In "chr_US" the underscore is at position 3, so taking
// the first two characters would give "ch" and leave "r_US" behind. Code that needs the language
// has to look for the underscore instead of counting letters.
inline constexpr const char* localeCherokeeUnitedStates = "chr_US";
inline constexpr const char* kRegionCherokeeUnitedStatesName = "Cherokee (United States)";
// China has a region without a script and one with it. "zh_CN" and "zh_Hans_CN" are different keys
// with different names, "Chinese (China)" and "Chinese (Simplified Han, China)", and the table
// doesn't fold one into the other. Whichever text has been stored decides which name comes back.
inline constexpr const char* localeChineseChina = "zh_CN";
inline constexpr const char* kRegionChineseChinaName = "Chinese (China)";
// The language code "zh-Hans" carries a script but no country, so exchanging its hyphen for an
// underscore gives "zh_Hans", which equals no identifier. Four regions start with that text:
// China, Hong Kong, Macau and Singapore. Going from the language code to a region therefore needs
// a choice of country on top of the change in spelling.
inline constexpr const char* localeChineseSimplifiedHanChina = "zh_Hans_CN";
inline constexpr const char* kRegionChineseSimplifiedHanChinaName = "Chinese (Simplified Han, China)";
inline constexpr const char* localeChineseHongKongSARChina = "zh_HK";
inline constexpr const char* kRegionChineseHongKongSARChinaName = "Chinese (Hong Kong SAR China)";
// Hong Kong has three Chinese regions: without a script, with "Hant" and with "Hans". Here the
// traditional script comes before the simplified one, and Macau does the same. Code that ignores
// the script sees the country three times and has to expect several hits instead of one.
inline constexpr const char* localeChineseTraditionalHanHongKongSARChina = "zh_Hant_HK";
inline constexpr const char* kRegionChineseTraditionalHanHongKongSARChinaName =
    "Chinese (Traditional Han, Hong Kong SAR China)";
inline constexpr const char* localeChineseSimplifiedHanHongKongSARChina = "zh_Hans_HK";
inline constexpr const char* kRegionChineseSimplifiedHanHongKongSARChinaName =
    "Chinese (Simplified Han, Hong Kong SAR China)";
// "MO" is Macau. Neighbouring codes are easily mixed up with it: Morocco is "MA", Moldova "MD" and
// Montenegro "ME". A wrong code compiles without complaint, because the constants are plain text
// that the compiler doesn't compare with the name beside them.
inline constexpr const char* localeChineseMacauSARChina = "zh_MO";
inline constexpr const char* kRegionChineseMacauSARChinaName = "Chinese (Macau SAR China)";
inline constexpr const char* localeChineseTraditionalHanMacauSARChina = "zh_Hant_MO";
inline constexpr const char* kRegionChineseTraditionalHanMacauSARChinaName =
    "Chinese (Traditional Han, Macau SAR China)";
inline constexpr const char* localeChineseSimplifiedHanMacauSARChina = "zh_Hans_MO";
inline constexpr const char* kRegionChineseSimplifiedHanMacauSARChinaName = "Chinese (Simplified Han, Macau SAR China)";
inline constexpr const char* localeChineseSingapore = "zh_SG";
inline constexpr const char* kRegionChineseSingaporeName = "Chinese (Singapore)";
inline constexpr const char* localeChineseSimplifiedHanSingapore = "zh_Hans_SG";
inline constexpr const char* kRegionChineseSimplifiedHanSingaporeName = "Chinese (Simplified Han, Singapore)";
// Taiwan has a Chinese region without a script and one with "Hant", but none with "Hans";
// Singapore has "Hans" and no "Hant". An identifier put together from any script and any country
// can therefore miss the table, as "zh_Hans_TW" does, and the caller has to be ready for no match.
inline constexpr const char* localeChineseTaiwan = "zh_TW";
inline constexpr const char* kRegionChineseTaiwanName = "Chinese (Taiwan)";
inline constexpr const char* localeChineseTraditionalHanTaiwan = "zh_Hant_TW";
inline constexpr const char* kRegionChineseTraditionalHanTaiwanName = "Chinese (Traditional Han, Taiwan)";
inline constexpr const char* localeCroatianCroatia = "hr_HR";
inline constexpr const char* kRegionCroatianCroatiaName = "Croatian (Croatia)";
// The language code "cs" and the country code "CZ" differ, so neither can be derived from the
// other. The same goes for Danish, "da" with "DK", and Greek, "el" with "GR". Pairs such as
// "hr_HR", where the letters agree, are no rule to build on.
inline constexpr const char* localeCzechCzechRepublic = "cs_CZ";
inline constexpr const char* kRegionCzechCzechRepublicName = "Czech (Czech Republic)";
inline constexpr const char* localeDanishDenmark = "da_DK";
inline constexpr const char* kRegionDanishDenmarkName = "Danish (Denmark)";
inline constexpr const char* localeDutchBelgium = "nl_BE";
inline constexpr const char* kRegionDutchBelgiumName = "Dutch (Belgium)";
inline constexpr const char* localeDutchNetherlands = "nl_NL";
inline constexpr const char* kRegionDutchNetherlandsName = "Dutch (Netherlands)";
// Esperanto is the one identifier without a country and without an underscore. Code that takes the
// text after the last underscore needs a check for this case: with std::string, rfind gives npos
// for "eo", npos + 1 wraps round to 0, and substr(0) would hand back "eo" as if it were a country.
inline constexpr const char* localeEsperanto = "eo";
// With no country to put in parentheses, this name has the same bare form as those of the English
// regions. The absence of parentheses therefore doesn't prove that a region is English; the
// identifier has to decide, and here it starts with "eo".
inline constexpr const char* kRegionEsperantoName = "Esperanto";
inline constexpr const char* localeEstonianEstonia = "et_EE";
inline constexpr const char* kRegionEstonianEstoniaName = "Estonian (Estonia)";
// Ewe has the language code "ee", and Estonia, one region earlier, the country code "EE" in
// "et_EE". Searching the identifiers for these letters without regard to case and position would
// mix Estonian with the two Ewe regions.
inline constexpr const char* localeEweGhana = "ee_GH";
inline constexpr const char* kRegionEweGhanaName = "Ewe (Ghana)";
inline constexpr const char* localeEweTogo = "ee_TG";
inline constexpr const char* kRegionEweTogoName = "Ewe (Togo)";
inline constexpr const char* localeFaroeseFaroeIslands = "fo_FO";
inline constexpr const char* kRegionFaroeseFaroeIslandsName = "Faroese (Faroe Islands)";
// The first two letters of "fil" are "fi", which is the code of Finnish in the next region. A
// prefix test for "fi" alone would accept "fil_PH", and it would meet it first, because Filipino
// comes before Finnish in the order. Testing for "fi_" with the underscore keeps the two apart.
inline constexpr const char* localeFilipinoPhilippines = "fil_PH";
inline constexpr const char* kRegionFilipinoPhilippinesName = "Filipino (Philippines)";
inline constexpr const char* localeFinnishFinland = "fi_FI";
inline constexpr const char* kRegionFinnishFinlandName = "Finnish (Finland)";
inline constexpr const char* localeFrenchBelgium = "fr_BE";
inline constexpr const char* kRegionFrenchBelgiumName = "French (Belgium)";
inline constexpr const char* localeFrenchBenin = "fr_BJ";
inline constexpr const char* kRegionFrenchBeninName = "French (Benin)";
inline constexpr const char* localeFrenchBurkinaFaso = "fr_BF";
inline constexpr const char* kRegionFrenchBurkinaFasoName = "French (Burkina Faso)";
inline constexpr const char* localeFrenchBurundi = "fr_BI";
inline constexpr const char* kRegionFrenchBurundiName = "French (Burundi)";
inline constexpr const char* localeFrenchCameroon = "fr_CM";
inline constexpr const char* kRegionFrenchCameroonName = "French (Cameroon)";
// Canada is shared by two languages, "fr_CA" and "en_CA", so a switch from one to the other keeps
// the country code and changes the region. The letters "ca" in front, as in "ca_ES", mean Catalan
// and have nothing to do with Canada.
inline constexpr const char* localeFrenchCanada = "fr_CA";
inline constexpr const char* kRegionFrenchCanadaName = "French (Canada)";
inline constexpr const char* localeFrenchCentralAfricanRepublic = "fr_CF";
inline constexpr const char* kRegionFrenchCentralAfricanRepublicName = "French (Central African Republic)";
// Chad's country code is "TD". The code that its English name suggests, "CH", belongs to
// Switzerland in "fr_CH", and China is "CN". Country codes have to be looked up, not made from the
// first letters of the name.
inline constexpr const char* localeFrenchChad = "fr_TD";
inline constexpr const char* kRegionFrenchChadName = "French (Chad)";
inline constexpr const char* localeFrenchComoros = "fr_KM";
inline constexpr const char* kRegionFrenchComorosName = "French (Comoros)";
// The two Congo regions have names that agree up to "French (Congo - " and part only at the city,
// Brazzaville with "CG" and Kinshasa with "CD". A name shortened for display, or compared by its
// beginning, could no longer be traced back to one identifier.
inline constexpr const char* localeFrenchCongoBrazzaville = "fr_CG";
inline constexpr const char* kRegionFrenchCongoBrazzavilleName = "French (Congo - Brazzaville)";
inline constexpr const char* localeFrenchCongoKinshasa = "fr_CD";
inline constexpr const char* kRegionFrenchCongoKinshasaName = "French (Congo - Kinshasa)";
inline constexpr const char* localeFrenchCoteDIvoire = "fr_CI";
// The name contains two characters outside ASCII, the "ô" and the curved apostrophe, while the
// constant's own name keeps to plain letters. Encoded as UTF-8 it is 22 characters but 25 bytes.
// As the name serves as a key, a straight apostrophe in its place would be different text and
// wouldn't match.
inline constexpr const char* kRegionFrenchCoteDIvoireName = "French (Côte d’Ivoire)";
inline constexpr const char* localeFrenchDjibouti = "fr_DJ";
inline constexpr const char* kRegionFrenchDjiboutiName = "French (Djibouti)";
// Four names contain the word "Guinea": this one, "French (Guinea)", "Portuguese (Guinea-Bissau)"
// and "Spanish (Equatorial Guinea)". Their country codes are "GQ", "GN", "GW" and again "GQ". The
// hyphen in Guinea-Bissau has no spaces round it, unlike the one in the Congo names, so it doesn't
// separate two parts.
inline constexpr const char* localeFrenchEquatorialGuinea = "fr_GQ";
inline constexpr const char* kRegionFrenchEquatorialGuineaName = "French (Equatorial Guinea)";
inline constexpr const char* localeFrenchFrance = "fr_FR";
inline constexpr const char* kRegionFrenchFranceName = "French (France)";
inline constexpr const char* localeFrenchGabon = "fr_GA";
inline constexpr const char* kRegionFrenchGabonName = "French (Gabon)";
inline constexpr const char* localeFrenchGuadeloupe = "fr_GP";
inline constexpr const char* kRegionFrenchGuadeloupeName = "French (Guadeloupe)";
inline constexpr const char* localeFrenchGuinea = "fr_GN";
inline constexpr const char* kRegionFrenchGuineaName = "French (Guinea)";
inline constexpr const char* localeFrenchLuxembourg = "fr_LU";
inline constexpr const char* kRegionFrenchLuxembourgName = "French (Luxembourg)";
inline constexpr const char* localeFrenchMadagascar = "fr_MG";
inline constexpr const char* kRegionFrenchMadagascarName = "French (Madagascar)";
inline constexpr const char* localeFrenchMali = "fr_ML";
inline constexpr const char* kRegionFrenchMaliName = "French (Mali)";
inline constexpr const char* localeFrenchMartinique = "fr_MQ";
inline constexpr const char* kRegionFrenchMartiniqueName = "French (Martinique)";
inline constexpr const char* localeFrenchMonaco = "fr_MC";
inline constexpr const char* kRegionFrenchMonacoName = "French (Monaco)";
inline constexpr const char* localeFrenchNiger = "fr_NE";
inline constexpr const char* kRegionFrenchNigerName = "French (Niger)";
inline constexpr const char* localeFrenchReunion = "fr_RE";
// Lengths are counted in bytes. "French (Réunion)" has 16 characters and, encoded as UTF-8, 17
// bytes, since "é" takes two. Cutting a name at a fixed byte length can split such a character,
// and padding a column by size() would leave this row one place short.
inline constexpr const char* kRegionFrenchReunionName = "French (Réunion)";
inline constexpr const char* localeFrenchRwanda = "fr_RW";
inline constexpr const char* kRegionFrenchRwandaName = "French (Rwanda)";
inline constexpr const char* localeFrenchSaintBarthelemy = "fr_BL";
inline constexpr const char* kRegionFrenchSaintBarthelemyName = "French (Saint Barthélemy)";
inline constexpr const char* localeFrenchSaintMartin = "fr_MF";
inline constexpr const char* kRegionFrenchSaintMartinName = "French (Saint Martin)";
inline constexpr const char* localeFrenchSenegal = "fr_SN";
inline constexpr const char* kRegionFrenchSenegalName = "French (Senegal)";
inline constexpr const char* localeFrenchSwitzerland = "fr_CH";
inline constexpr const char* kRegionFrenchSwitzerlandName = "French (Switzerland)";
inline constexpr const char* localeFrenchTogo = "fr_TG";
inline constexpr const char* kRegionFrenchTogoName = "French (Togo)";
inline constexpr const char* localeFulahSenegal = "ff_SN";
inline constexpr const char* kRegionFulahSenegalName = "Fulah (Senegal)";
inline constexpr const char* localeGalicianSpain = "gl_ES";
inline constexpr const char* kRegionGalicianSpainName = "Galician (Spain)";
inline constexpr const char* localeGandaUganda = "lg_UG";
inline constexpr const char* kRegionGandaUgandaName = "Ganda (Uganda)";
inline constexpr const char* localeGeorgianGeorgia = "ka_GE";
inline constexpr const char* kRegionGeorgianGeorgiaName = "Georgian (Georgia)";
inline constexpr const char* localeGermanAustria = "de_AT";
inline constexpr const char* kRegionGermanAustriaName = "German (Austria)";
inline constexpr const char* localeGermanBelgium = "de_BE";
inline constexpr const char* kRegionGermanBelgiumName = "German (Belgium)";
// The language code "de-DE" differs from this identifier in one character, the hyphen. German has
// six regions, and the first in order is "de_AT", not this one, which is row 123. A search for the
// first "de_" would therefore turn a bare "de" into Austria.
inline constexpr const char* localeGermanGermany = "de_DE";
inline constexpr const char* kRegionGermanGermanyName = "German (Germany)";
inline constexpr const char* localeGermanLiechtenstein = "de_LI";
inline constexpr const char* kRegionGermanLiechtensteinName = "German (Liechtenstein)";
inline constexpr const char* localeGermanLuxembourg = "de_LU";
inline constexpr const char* kRegionGermanLuxembourgName = "German (Luxembourg)";
inline constexpr const char* localeGermanSwitzerland = "de_CH";
inline constexpr const char* kRegionGermanSwitzerlandName = "German (Switzerland)";
inline constexpr const char* localeGreekCyprus = "el_CY";
inline constexpr const char* kRegionGreekCyprusName = "Greek (Cyprus)";
inline constexpr const char* localeGreekGreece = "el_GR";
inline constexpr const char* kRegionGreekGreeceName = "Greek (Greece)";
inline constexpr const char* localeGujaratiIndia = "gu_IN";
inline constexpr const char* kRegionGujaratiIndiaName = "Gujarati (India)";
inline constexpr const char* localeGusiiKenya = "guz_KE";
inline constexpr const char* kRegionGusiiKenyaName = "Gusii (Kenya)";
// Each of the three Hausa countries appears twice, without a script and then with "Latn", in the
// order Ghana, Niger, Nigeria. The two forms of a country are neighbours here, which doesn't hold
// for every language in the table; Serbian groups its regions by script.
inline constexpr const char* localeHausaGhana = "ha_GH";
inline constexpr const char* kRegionHausaGhanaName = "Hausa (Ghana)";
inline constexpr const char* localeHausaLatinGhana = "ha_Latn_GH";
inline constexpr const char* kRegionHausaLatinGhanaName = "Hausa (Latin, Ghana)";
// "NE" is Niger and "NG" is Nigeria. The names share the beginning "Hausa (Niger", so a comparison
// by prefix can't separate them; only the closing parenthesis after "Niger" does. The lower-case
// "ne" of "ne_NP" is the Nepali language.
inline constexpr const char* localeHausaNiger = "ha_NE";
inline constexpr const char* kRegionHausaNigerName = "Hausa (Niger)";
inline constexpr const char* localeHausaLatinNiger = "ha_Latn_NE";
inline constexpr const char* kRegionHausaLatinNigerName = "Hausa (Latin, Niger)";
inline constexpr const char* localeHausaNigeria = "ha_NG";
inline constexpr const char* kRegionHausaNigeriaName = "Hausa (Nigeria)";
inline constexpr const char* localeHausaLatinNigeria = "ha_Latn_NG";
inline constexpr const char* kRegionHausaLatinNigeriaName = "Hausa (Latin, Nigeria)";
// Hawaiian is "haw" and Hausa, just before it, is "ha". Cut to two letters, "haw_US" would pass
// for a Hausa region in the United States. The country is also that of "en_US", so neither half of
// the identifier is enough by itself.
inline constexpr const char* localeHawaiianUnitedStates = "haw_US";
inline constexpr const char* kRegionHawaiianUnitedStatesName = "Hawaiian (United States)";
// The table knows Hebrew as "he" and Indonesian as "id". Some systems still use the older codes
// "iw" and "in" for these languages; an identifier such as "iw_IL" matches nothing here and would
// have to be translated before the lookup.
inline constexpr const char* localeHebrewIsrael = "he_IL";
inline constexpr const char* kRegionHebrewIsraelName = "Hebrew (Israel)";
inline constexpr const char* localeHindiIndia = "hi_IN";
inline constexpr const char* kRegionHindiIndiaName = "Hindi (India)";
inline constexpr const char* localeHungarianHungary = "hu_HU";
inline constexpr const char* kRegionHungarianHungaryName = "Hungarian (Hungary)";
inline constexpr const char* localeIcelandicIceland = "is_IS";
inline constexpr const char* kRegionIcelandicIcelandName = "Icelandic (Iceland)";
inline constexpr const char* localeIgboNigeria = "ig_NG";
inline constexpr const char* kRegionIgboNigeriaName = "Igbo (Nigeria)";
inline constexpr const char* localeIndonesianIndonesia = "id_ID";
inline constexpr const char* kRegionIndonesianIndonesiaName = "Indonesian (Indonesia)";
inline constexpr const char* localeIrishIreland = "ga_IE";
inline constexpr const char* kRegionIrishIrelandName = "Irish (Ireland)";
inline constexpr const char* localeItalianItaly = "it_IT";
inline constexpr const char* kRegionItalianItalyName = "Italian (Italy)";
inline constexpr const char* localeItalianSwitzerland = "it_CH";
inline constexpr const char* kRegionItalianSwitzerlandName = "Italian (Switzerland)";
inline constexpr const char* localeJapaneseJapan = "ja_JP";
inline constexpr const char* kRegionJapaneseJapanName = "Japanese (Japan)";
inline constexpr const char* localeKabuverdianuCapeVerde = "kea_CV";
inline constexpr const char* kRegionKabuverdianuCapeVerdeName = "Kabuverdianu (Cape Verde)";
// Kabyle, "kab", and Kamba, "kam", both start with the letters "ka", the code of Georgian in
// "ka_GE". Kalenjin, "kln", starts in the same way with "kl", the code of Kalaallisut. Shortening
// a three-letter code therefore gives a valid but different language, and the mistake shows no
// error, just the wrong name.
inline constexpr const char* localeKabyleAlgeria = "kab_DZ";
inline constexpr const char* kRegionKabyleAlgeriaName = "Kabyle (Algeria)";
inline constexpr const char* localeKalaallisutGreenland = "kl_GL";
inline constexpr const char* kRegionKalaallisutGreenlandName = "Kalaallisut (Greenland)";
inline constexpr const char* localeKalenjinKenya = "kln_KE";
inline constexpr const char* kRegionKalenjinKenyaName = "Kalenjin (Kenya)";
inline constexpr const char* localeKambaKenya = "kam_KE";
inline constexpr const char* kRegionKambaKenyaName = "Kamba (Kenya)";
inline constexpr const char* localeKannadaIndia = "kn_IN";
inline constexpr const char* kRegionKannadaIndiaName = "Kannada (India)";
inline constexpr const char* localeKazakhKazakhstan = "kk_KZ";
inline constexpr const char* kRegionKazakhKazakhstanName = "Kazakh (Kazakhstan)";
inline constexpr const char* localeKazakhCyrillicKazakhstan = "kk_Cyrl_KZ";
inline constexpr const char* kRegionKazakhCyrillicKazakhstanName = "Kazakh (Cyrillic, Kazakhstan)";
inline constexpr const char* localeKhmerCambodia = "km_KH";
inline constexpr const char* kRegionKhmerCambodiaName = "Khmer (Cambodia)";
inline constexpr const char* localeKikuyuKenya = "ki_KE";
inline constexpr const char* kRegionKikuyuKenyaName = "Kikuyu (Kenya)";
inline constexpr const char* localeKinyarwandaRwanda = "rw_RW";
inline constexpr const char* kRegionKinyarwandaRwandaName = "Kinyarwanda (Rwanda)";
// Konkani, "kok_IN", is followed by Korean, "ko_KR". An identifier search for texts that begin
// with "ko" meets Konkani first and would answer a Korean request with an Indian region. The
// comparison has to include the underscore, or be made on the language part as a whole.
inline constexpr const char* localeKonkaniIndia = "kok_IN";
inline constexpr const char* kRegionKonkaniIndiaName = "Konkani (India)";
inline constexpr const char* localeKoreanSouthKorea = "ko_KR";
inline constexpr const char* kRegionKoreanSouthKoreaName = "Korean (South Korea)";
inline constexpr const char* localeKoyraChiiniMali = "khq_ML";
inline constexpr const char* kRegionKoyraChiiniMaliName = "Koyra Chiini (Mali)";
inline constexpr const char* localeKoyraboroSenniMali = "ses_ML";
inline constexpr const char* kRegionKoyraboroSenniMaliName = "Koyraboro Senni (Mali)";
inline constexpr const char* localeLangiTanzania = "lag_TZ";
inline constexpr const char* kRegionLangiTanzaniaName = "Langi (Tanzania)";
inline constexpr const char* localeLatvianLatvia = "lv_LV";
inline constexpr const char* kRegionLatvianLatviaName = "Latvian (Latvia)";
inline constexpr const char* localeLithuanianLithuania = "lt_LT";
inline constexpr const char* kRegionLithuanianLithuaniaName = "Lithuanian (Lithuania)";
inline constexpr const char* localeLuoKenya = "luo_KE";
inline constexpr const char* kRegionLuoKenyaName = "Luo (Kenya)";
inline constexpr const char* localeLuyiaKenya = "luy_KE";
inline constexpr const char* kRegionLuyiaKenyaName = "Luyia (Kenya)";
inline constexpr const char* localeMacedonianMacedonia = "mk_MK";
inline constexpr const char* kRegionMacedonianMacedoniaName = "Macedonian (Macedonia)";
inline constexpr const char* localeMachameTanzania = "jmc_TZ";
inline constexpr const char* kRegionMachameTanzaniaName = "Machame (Tanzania)";
inline constexpr const char* localeMakondeTanzania = "kde_TZ";
inline constexpr const char* kRegionMakondeTanzaniaName = "Makonde (Tanzania)";
inline constexpr const char* localeMalagasyMadagascar = "mg_MG";
inline constexpr const char* kRegionMalagasyMadagascarName = "Malagasy (Madagascar)";
inline constexpr const char* localeMalayBrunei = "ms_BN";
inline constexpr const char* kRegionMalayBruneiName = "Malay (Brunei)";
// In "ms_MY" the country is Malaysia; the lower-case "my" is the language code of Burmese. The
// language Malay has a second region, "ms_BN" for Brunei, where "BN" in turn has the letters of
// the Bengali language code "bn".
inline constexpr const char* localeMalayMalaysia = "ms_MY";
inline constexpr const char* kRegionMalayMalaysiaName = "Malay (Malaysia)";
// Malayalam, "ml", isn't Malay, "ms", although one English name begins with the other. "Malay"
// without the following " (" is a prefix of both names. The upper-case "ML" in "fr_ML" and
// "khq_ML" is the country Mali.
inline constexpr const char* localeMalayalamIndia = "ml_IN";
inline constexpr const char* kRegionMalayalamIndiaName = "Malayalam (India)";
inline constexpr const char* localeMalteseMalta = "mt_MT";
inline constexpr const char* kRegionMalteseMaltaName = "Maltese (Malta)";
inline constexpr const char* localeManxUnitedKingdom = "gv_GB";
inline constexpr const char* kRegionManxUnitedKingdomName = "Manx (United Kingdom)";
inline constexpr const char* localeMarathiIndia = "mr_IN";
inline constexpr const char* kRegionMarathiIndiaName = "Marathi (India)";
inline constexpr const char* localeMasaiKenya = "mas_KE";
inline constexpr const char* kRegionMasaiKenyaName = "Masai (Kenya)";
inline constexpr const char* localeMasaiTanzania = "mas_TZ";
inline constexpr const char* kRegionMasaiTanzaniaName = "Masai (Tanzania)";
inline constexpr const char* localeMeruKenya = "mer_KE";
inline constexpr const char* kRegionMeruKenyaName = "Meru (Kenya)";
inline constexpr const char* localeMorisyenMauritius = "mfe_MU";
inline constexpr const char* kRegionMorisyenMauritiusName = "Morisyen (Mauritius)";
inline constexpr const char* localeNamaNamibia = "naq_NA";
inline constexpr const char* kRegionNamaNamibiaName = "Nama (Namibia)";
inline constexpr const char* localeNepaliIndia = "ne_IN";
inline constexpr const char* kRegionNepaliIndiaName = "Nepali (India)";
inline constexpr const char* localeNepaliNepal = "ne_NP";
inline constexpr const char* kRegionNepaliNepalName = "Nepali (Nepal)";
inline constexpr const char* localeNorthNdebeleZimbabwe = "nd_ZW";
inline constexpr const char* kRegionNorthNdebeleZimbabweName = "North Ndebele (Zimbabwe)";
// Norwegian is present under its two written forms, "nb" and "nn", and there is no row for the
// general code "no". An identifier "no_NO" finds nothing, so a system that reports it needs a
// decision for one of the two. Their language names are two words long, so the language ends at "
// (" and not at the first space.
inline constexpr const char* localeNorwegianBokmalNorway = "nb_NO";
inline constexpr const char* kRegionNorwegianBokmalNorwayName = "Norwegian Bokmål (Norway)";
inline constexpr const char* localeNorwegianNynorskNorway = "nn_NO";
inline constexpr const char* kRegionNorwegianNynorskNorwayName = "Norwegian Nynorsk (Norway)";
inline constexpr const char* localeNyankoleUganda = "nyn_UG";
inline constexpr const char* kRegionNyankoleUgandaName = "Nyankole (Uganda)";
inline constexpr const char* localeOriyaIndia = "or_IN";
inline constexpr const char* kRegionOriyaIndiaName = "Oriya (India)";
inline constexpr const char* localeOromoEthiopia = "om_ET";
inline constexpr const char* kRegionOromoEthiopiaName = "Oromo (Ethiopia)";
inline constexpr const char* localeOromoKenya = "om_KE";
inline constexpr const char* kRegionOromoKenyaName = "Oromo (Kenya)";
// Afghanistan has regions in three languages, "ps_AF", "fa_AF" and "uz_AF", and Uzbek adds
// "uz_Arab_AF" with a script. A comparison of country codes puts all four together, including two
// that differ in nothing but the script.
inline constexpr const char* localePashtoAfghanistan = "ps_AF";
inline constexpr const char* kRegionPashtoAfghanistanName = "Pashto (Afghanistan)";
inline constexpr const char* localePersianAfghanistan = "fa_AF";
inline constexpr const char* kRegionPersianAfghanistanName = "Persian (Afghanistan)";
inline constexpr const char* localePersianIran = "fa_IR";
inline constexpr const char* kRegionPersianIranName = "Persian (Iran)";
inline constexpr const char* localePolishPoland = "pl_PL";
inline constexpr const char* kRegionPolishPolandName = "Polish (Poland)";
// The first Portuguese region in the order is Brazil, followed by Guinea-Bissau, Mozambique and
// Portugal. A scan that stops at the first "pt_" gives "pt_BR". A new country that sorts before
// Brazil would change the outcome of such a scan, so adding a row can alter behaviour elsewhere.
inline constexpr const char* localePortugueseBrazil = "pt_BR";
inline constexpr const char* kRegionPortugueseBrazilName = "Portuguese (Brazil)";
inline constexpr const char* localePortugueseGuineaBissau = "pt_GW";
inline constexpr const char* kRegionPortugueseGuineaBissauName = "Portuguese (Guinea-Bissau)";
inline constexpr const char* localePortugueseMozambique = "pt_MZ";
inline constexpr const char* kRegionPortugueseMozambiqueName = "Portuguese (Mozambique)";
inline constexpr const char* localePortuguesePortugal = "pt_PT";
inline constexpr const char* kRegionPortuguesePortugalName = "Portuguese (Portugal)";
// Punjabi combines two countries with two scripts, but not freely: "Arab" goes with Pakistan and
// "Guru" with India. In "Punjabi (Arabic, Pakistan)" the word "Arabic" is the script, so a name
// search for "Arabic" also finds regions of another language; the Arabic ones are those that begin
// with "Arabic (".
inline constexpr const char* localePunjabiPakistan = "pa_PK";
inline constexpr const char* kRegionPunjabiPakistanName = "Punjabi (Pakistan)";
inline constexpr const char* localePunjabiArabicPakistan = "pa_Arab_PK";
inline constexpr const char* kRegionPunjabiArabicPakistanName = "Punjabi (Arabic, Pakistan)";
inline constexpr const char* localePunjabiIndia = "pa_IN";
inline constexpr const char* kRegionPunjabiIndiaName = "Punjabi (India)";
inline constexpr const char* localePunjabiGurmukhiIndia = "pa_Guru_IN";
inline constexpr const char* kRegionPunjabiGurmukhiIndiaName = "Punjabi (Gurmukhi, India)";
inline constexpr const char* localeRomanianMoldova = "ro_MD";
inline constexpr const char* kRegionRomanianMoldovaName = "Romanian (Moldova)";
inline constexpr const char* localeRomanianRomania = "ro_RO";
inline constexpr const char* kRegionRomanianRomaniaName = "Romanian (Romania)";
inline constexpr const char* localeRomanshSwitzerland = "rm_CH";
inline constexpr const char* kRegionRomanshSwitzerlandName = "Romansh (Switzerland)";
inline constexpr const char* localeRomboTanzania = "rof_TZ";
inline constexpr const char* kRegionRomboTanzaniaName = "Rombo (Tanzania)";
// The Russian regions that have a row are Moldova and Ukraine. A scan for the first "ru_" stops
// here, at "ru_MD". Moldova is also the country of "ro_MD", so comparing country codes puts this
// region together with a Romanian one.
inline constexpr const char* localeRussianMoldova = "ru_MD";
inline constexpr const char* kRegionRussianMoldovaName = "Russian (Moldova)";
inline constexpr const char* localeRussianUkraine = "ru_UA";
inline constexpr const char* kRegionRussianUkraineName = "Russian (Ukraine)";
inline constexpr const char* localeRwaTanzania = "rwk_TZ";
inline constexpr const char* kRegionRwaTanzaniaName = "Rwa (Tanzania)";
inline constexpr const char* localeSamburuKenya = "saq_KE";
inline constexpr const char* kRegionSamburuKenyaName = "Samburu (Kenya)";
inline constexpr const char* localeSangoCentralAfricanRepublic = "sg_CF";
inline constexpr const char* kRegionSangoCentralAfricanRepublicName = "Sango (Central African Republic)";
inline constexpr const char* localeSenaMozambique = "seh_MZ";
inline constexpr const char* kRegionSenaMozambiqueName = "Sena (Mozambique)";
// Serbian has three countries in three forms, which makes nine regions: first the three without a
// script, then three with "Cyrl", then three with "Latn". The script forms of a country are
// therefore three rows apart, and the row after "sr_BA" is "sr_ME", not "sr_Cyrl_BA". Code that
// groups by looking at the next row alone would miss them.
inline constexpr const char* localeSerbianBosniaAndHerzegovina = "sr_BA";
inline constexpr const char* kRegionSerbianBosniaAndHerzegovinaName = "Serbian (Bosnia and Herzegovina)";
inline constexpr const char* localeSerbianMontenegro = "sr_ME";
inline constexpr const char* kRegionSerbianMontenegroName = "Serbian (Montenegro)";
inline constexpr const char* localeSerbianSerbia = "sr_RS";
inline constexpr const char* kRegionSerbianSerbiaName = "Serbian (Serbia)";
inline constexpr const char* localeSerbianCyrillicBosniaAndHerzegovina = "sr_Cyrl_BA";
inline constexpr const char* kRegionSerbianCyrillicBosniaAndHerzegovinaName =
    "Serbian (Cyrillic, Bosnia and Herzegovina)";
inline constexpr const char* localeSerbianCyrillicMontenegro = "sr_Cyrl_ME";
inline constexpr const char* kRegionSerbianCyrillicMontenegroName = "Serbian (Cyrillic, Montenegro)";
inline constexpr const char* localeSerbianCyrillicSerbia = "sr_Cyrl_RS";
inline constexpr const char* kRegionSerbianCyrillicSerbiaName = "Serbian (Cyrillic, Serbia)";
inline constexpr const char* localeSerbianLatinBosniaAndHerzegovina = "sr_Latn_BA";
inline constexpr const char* kRegionSerbianLatinBosniaAndHerzegovinaName = "Serbian (Latin, Bosnia and Herzegovina)";
inline constexpr const char* localeSerbianLatinMontenegro = "sr_Latn_ME";
inline constexpr const char* kRegionSerbianLatinMontenegroName = "Serbian (Latin, Montenegro)";
inline constexpr const char* localeSerbianLatinSerbia = "sr_Latn_RS";
inline constexpr const char* kRegionSerbianLatinSerbiaName = "Serbian (Latin, Serbia)";
inline constexpr const char* localeShonaZimbabwe = "sn_ZW";
inline constexpr const char* kRegionShonaZimbabweName = "Shona (Zimbabwe)";
inline constexpr const char* localeSichuanYiChina = "ii_CN";
inline constexpr const char* kRegionSichuanYiChinaName = "Sichuan Yi (China)";
// Sinhala is "si" and Slovenian is "sl", while "SI" is the country Slovenia in "sl_SI". Slovak,
// "sk_SK", and Slovenian, "sl_SI", are neighbours whose codes differ in one letter on each side,
// so a slip between them still looks like a well-formed identifier.
inline constexpr const char* localeSinhalaSriLanka = "si_LK";
inline constexpr const char* kRegionSinhalaSriLankaName = "Sinhala (Sri Lanka)";
inline constexpr const char* localeSlovakSlovakia = "sk_SK";
inline constexpr const char* kRegionSlovakSlovakiaName = "Slovak (Slovakia)";
inline constexpr const char* localeSlovenianSlovenia = "sl_SI";
inline constexpr const char* kRegionSlovenianSloveniaName = "Slovenian (Slovenia)";
inline constexpr const char* localeSogaUganda = "xog_UG";
inline constexpr const char* kRegionSogaUgandaName = "Soga (Uganda)";
inline constexpr const char* localeSomaliDjibouti = "so_DJ";
inline constexpr const char* kRegionSomaliDjiboutiName = "Somali (Djibouti)";
inline constexpr const char* localeSomaliEthiopia = "so_ET";
inline constexpr const char* kRegionSomaliEthiopiaName = "Somali (Ethiopia)";
inline constexpr const char* localeSomaliKenya = "so_KE";
inline constexpr const char* kRegionSomaliKenyaName = "Somali (Kenya)";
inline constexpr const char* localeSomaliSomalia = "so_SO";
inline constexpr const char* kRegionSomaliSomaliaName = "Somali (Somalia)";
// Spanish has twenty-two regions, and Argentina leads them by the alphabet. A bare "es" has no
// row; the first "es_" is this one at row 233, whereas Spain is row 251. Wherever Spain is meant
// as the default for the language, it has to be named outright.
inline constexpr const char* localeSpanishArgentina = "es_AR";
inline constexpr const char* kRegionSpanishArgentinaName = "Spanish (Argentina)";
inline constexpr const char* localeSpanishBolivia = "es_BO";
inline constexpr const char* kRegionSpanishBoliviaName = "Spanish (Bolivia)";
inline constexpr const char* localeSpanishChile = "es_CL";
inline constexpr const char* kRegionSpanishChileName = "Spanish (Chile)";
inline constexpr const char* localeSpanishColombia = "es_CO";
inline constexpr const char* kRegionSpanishColombiaName = "Spanish (Colombia)";
inline constexpr const char* localeSpanishCostaRica = "es_CR";
inline constexpr const char* kRegionSpanishCostaRicaName = "Spanish (Costa Rica)";
inline constexpr const char* localeSpanishDominicanRepublic = "es_DO";
inline constexpr const char* kRegionSpanishDominicanRepublicName = "Spanish (Dominican Republic)";
inline constexpr const char* localeSpanishEcuador = "es_EC";
inline constexpr const char* kRegionSpanishEcuadorName = "Spanish (Ecuador)";
inline constexpr const char* localeSpanishElSalvador = "es_SV";
inline constexpr const char* kRegionSpanishElSalvadorName = "Spanish (El Salvador)";
inline constexpr const char* localeSpanishEquatorialGuinea = "es_GQ";
inline constexpr const char* kRegionSpanishEquatorialGuineaName = "Spanish (Equatorial Guinea)";
inline constexpr const char* localeSpanishGuatemala = "es_GT";
inline constexpr const char* kRegionSpanishGuatemalaName = "Spanish (Guatemala)";
inline constexpr const char* localeSpanishHonduras = "es_HN";
inline constexpr const char* kRegionSpanishHondurasName = "Spanish (Honduras)";
// The region part is the number 419, which stands for Latin America as a whole. It is the one
// identifier here with digits. A test that a country code consists of two capital letters rejects
// "es_419", and taking the last two characters gives "19"; the text after the last underscore is
// "419" as it should be.
inline constexpr const char* localeSpanishLatinAmerica = "es_419";
inline constexpr const char* kRegionSpanishLatinAmericaName = "Spanish (Latin America)";
inline constexpr const char* localeSpanishMexico = "es_MX";
inline constexpr const char* kRegionSpanishMexicoName = "Spanish (Mexico)";
inline constexpr const char* localeSpanishNicaragua = "es_NI";
inline constexpr const char* kRegionSpanishNicaraguaName = "Spanish (Nicaragua)";
inline constexpr const char* localeSpanishPanama = "es_PA";
inline constexpr const char* kRegionSpanishPanamaName = "Spanish (Panama)";
inline constexpr const char* localeSpanishParaguay = "es_PY";
inline constexpr const char* kRegionSpanishParaguayName = "Spanish (Paraguay)";
inline constexpr const char* localeSpanishPeru = "es_PE";
inline constexpr const char* kRegionSpanishPeruName = "Spanish (Peru)";
inline constexpr const char* localeSpanishPuertoRico = "es_PR";
inline constexpr const char* kRegionSpanishPuertoRicoName = "Spanish (Puerto Rico)";
// In "es_ES" language and country have the same letters, as in "de_DE" or "fr_FR", and only the
// case separates them. Spain is also the country of "eu_ES", "ca_ES" and "gl_ES", so the country
// code leads to four languages and Spanish is the last of them in the order.
inline constexpr const char* localeSpanishSpain = "es_ES";
inline constexpr const char* kRegionSpanishSpainName = "Spanish (Spain)";
inline constexpr const char* localeSpanishUnitedStates = "es_US";
inline constexpr const char* kRegionSpanishUnitedStatesName = "Spanish (United States)";
inline constexpr const char* localeSpanishUruguay = "es_UY";
inline constexpr const char* kRegionSpanishUruguayName = "Spanish (Uruguay)";
inline constexpr const char* localeSpanishVenezuela = "es_VE";
inline constexpr const char* kRegionSpanishVenezuelaName = "Spanish (Venezuela)";
inline constexpr const char* localeSwahiliKenya = "sw_KE";
inline constexpr const char* kRegionSwahiliKenyaName = "Swahili (Kenya)";
inline constexpr const char* localeSwahiliTanzania = "sw_TZ";
inline constexpr const char* kRegionSwahiliTanzaniaName = "Swahili (Tanzania)";
inline constexpr const char* localeSwedishFinland = "sv_FI";
inline constexpr const char* kRegionSwedishFinlandName = "Swedish (Finland)";
inline constexpr const char* localeSwedishSweden = "sv_SE";
inline constexpr const char* kRegionSwedishSwedenName = "Swedish (Sweden)";
// Swiss German has the three-letter code "gsw" and is a language of its own, next to "de_CH".
// Switzerland thereby occurs five times: in French, German, Italian, Romansh and Swiss German.
inline constexpr const char* localeSwissGermanSwitzerland = "gsw_CH";
// This name contains the complete text "German (Switzerland)", which is the name of "de_CH". A
// search by substring finds two regions for it, so the way from a name back to its identifier has
// to compare from the first character to the last.
inline constexpr const char* kRegionSwissGermanSwitzerlandName = "Swiss German (Switzerland)";
inline constexpr const char* localeTachelhitMorocco = "shi_MA";
inline constexpr const char* kRegionTachelhitMoroccoName = "Tachelhit (Morocco)";
// A three-letter language and a script together give the longest form, eleven characters in
// "shi_Latn_MA", with underscores at positions 3 and 8. The other forms are 2, 5, 6 and 10
// characters long. Fixed offsets that suit "zh_Hans_CN" are one off here, so the parts have to be
// found by their underscores.
inline constexpr const char* localeTachelhitLatinMorocco = "shi_Latn_MA";
inline constexpr const char* kRegionTachelhitLatinMoroccoName = "Tachelhit (Latin, Morocco)";
inline constexpr const char* localeTachelhitTifinaghMorocco = "shi_Tfng_MA";
inline constexpr const char* kRegionTachelhitTifinaghMoroccoName = "Tachelhit (Tifinagh, Morocco)";
inline constexpr const char* localeTaitaKenya = "dav_KE";
inline constexpr const char* kRegionTaitaKenyaName = "Taita (Kenya)";
inline constexpr const char* localeTamilIndia = "ta_IN";
inline constexpr const char* kRegionTamilIndiaName = "Tamil (India)";
inline constexpr const char* localeTamilSriLanka = "ta_LK";
inline constexpr const char* kRegionTamilSriLankaName = "Tamil (Sri Lanka)";
inline constexpr const char* localeTeluguIndia = "te_IN";
inline constexpr const char* kRegionTeluguIndiaName = "Telugu (India)";
// Teso, "teo", begins like Telugu, "te", the region just before it. Its two regions, Kenya and
// Uganda, share their country codes with other languages, for example "sw_KE" and "lg_UG", so the
// language part has to be read in full.
inline constexpr const char* localeTesoKenya = "teo_KE";
inline constexpr const char* kRegionTesoKenyaName = "Teso (Kenya)";
inline constexpr const char* localeTesoUganda = "teo_UG";
inline constexpr const char* kRegionTesoUgandaName = "Teso (Uganda)";
inline constexpr const char* localeThaiThailand = "th_TH";
inline constexpr const char* kRegionThaiThailandName = "Thai (Thailand)";
inline constexpr const char* localeTibetanChina = "bo_CN";
inline constexpr const char* kRegionTibetanChinaName = "Tibetan (China)";
inline constexpr const char* localeTibetanIndia = "bo_IN";
inline constexpr const char* kRegionTibetanIndiaName = "Tibetan (India)";
inline constexpr const char* localeTigrinyaEritrea = "ti_ER";
inline constexpr const char* kRegionTigrinyaEritreaName = "Tigrinya (Eritrea)";
inline constexpr const char* localeTigrinyaEthiopia = "ti_ET";
inline constexpr const char* kRegionTigrinyaEthiopiaName = "Tigrinya (Ethiopia)";
inline constexpr const char* localeTongaTonga = "to_TO";
inline constexpr const char* kRegionTongaTongaName = "Tonga (Tonga)";
inline constexpr const char* localeTurkishTurkey = "tr_TR";
inline constexpr const char* kRegionTurkishTurkeyName = "Turkish (Turkey)";
// Here "uk" is the Ukrainian language and "UA" is Ukraine. The country has a second region,
// "ru_UA", under Russian. Reading "uk" as the United Kingdom would lead to the wrong region
// altogether, since that country is "GB".
inline constexpr const char* localeUkrainianUkraine = "uk_UA";
inline constexpr const char* kRegionUkrainianUkraineName = "Ukrainian (Ukraine)";
inline constexpr const char* localeUrduIndia = "ur_IN";
inline constexpr const char* kRegionUrduIndiaName = "Urdu (India)";
inline constexpr const char* localeUrduPakistan = "ur_PK";
inline constexpr const char* kRegionUrduPakistanName = "Urdu (Pakistan)";
// The five Uzbek regions are grouped by country: Afghanistan without a script and with "Arab",
// then Uzbekistan without one and with "Cyrl" and "Latn". Each identifier with a script, here as
// in the other languages, has a plain partner of the same language and country, so dropping the
// script part still leads to a row.
inline constexpr const char* localeUzbekAfghanistan = "uz_AF";
inline constexpr const char* kRegionUzbekAfghanistanName = "Uzbek (Afghanistan)";
inline constexpr const char* localeUzbekArabicAfghanistan = "uz_Arab_AF";
inline constexpr const char* kRegionUzbekArabicAfghanistanName = "Uzbek (Arabic, Afghanistan)";
inline constexpr const char* localeUzbekUzbekistan = "uz_UZ";
inline constexpr const char* kRegionUzbekUzbekistanName = "Uzbek (Uzbekistan)";
inline constexpr const char* localeUzbekCyrillicUzbekistan = "uz_Cyrl_UZ";
inline constexpr const char* kRegionUzbekCyrillicUzbekistanName = "Uzbek (Cyrillic, Uzbekistan)";
inline constexpr const char* localeUzbekLatinUzbekistan = "uz_Latn_UZ";
inline constexpr const char* kRegionUzbekLatinUzbekistanName = "Uzbek (Latin, Uzbekistan)";
inline constexpr const char* localeVietnameseVietnam = "vi_VN";
inline constexpr const char* kRegionVietnameseVietnamName = "Vietnamese (Vietnam)";
inline constexpr const char* localeVunjoTanzania = "vun_TZ";
inline constexpr const char* kRegionVunjoTanzaniaName = "Vunjo (Tanzania)";
// Welsh and Manx, "gv_GB", belong to the same country as "en_GB". A choice made by country code
// "GB" has three candidates, and the English one is met first because of its block at the front.
// The upper-case "CY" is Cyprus in "el_CY".
inline constexpr const char* localeWelshUnitedKingdom = "cy_GB";
inline constexpr const char* kRegionWelshUnitedKingdomName = "Welsh (United Kingdom)";
inline constexpr const char* localeYorubaNigeria = "yo_NG";
inline constexpr const char* kRegionYorubaNigeriaName = "Yoruba (Nigeria)";
// South Africa ends the table as "zu_ZA" at row 288, the last valid index. The country also occurs
// in "en_ZA" and "af_ZA". Regions for the table that sort later by language name would be added
// behind this one.
inline constexpr const char* localeZuluSouthAfrica = "zu_ZA";
inline constexpr const char* kRegionZuluSouthAfricaName = "Zulu (South Africa)";
// Declared after Zulu, out of the alphabetical order, because it has no place in the table. A scan
// for "ru_RU" passes all 289 rows without a match, while "ru_MD" and "ru_UA" are found. Code that
// deals with Russia has to use this constant directly and be ready for a table lookup that gives
// nothing.
inline constexpr const char* localeRussianRussia = "ru_RU";
// The name follows the usual "Language (Country)" form, so it can stand beside the names from the
// table. As no row holds it, the way back from "Russian (Russia)" to "ru_RU" doesn't exist in the
// table either; whoever shows this name has to keep the identifier with it.
inline constexpr const char* kRegionRussianRussiaName = "Russian (Russia)";

// One line of the table, as a plain aggregate without constructors, which lets the rows be written
// as pairs in braces and built at compile time. Copying a row copies two views and no characters.
// The first value in the braces goes to locale and the second to name; both have the same type, so
// swapped values would compile and give a table that answers in the wrong direction.
struct Row {
    // Made from the constant's C string, with the length worked out during compilation. Unlike the
    // constants, views compare by content, so row.locale == "en_GB" tests the letters. The
    // comparison is exact in case, underscore and script. Each identifier occurs in one row, which
    // makes the first match the only one.
    std::string_view locale;
    // The view refers to the literal and owns nothing, which is enough because literals last until
    // the program ends. An interface that works with std::string, such as the helper's list of
    // pairs, needs an explicit conversion, since a string_view doesn't turn into a string by
    // itself. Each name occurs once too, so the lookup works in both directions.
    std::string_view name;
};

// The size is written out and has to follow the rows. One row more than 289 doesn't compile, but
// one row fewer does: the rest is filled with rows of two empty views, which would appear as blank
// regions at the end. The outer braces are for std::array and the second pair for the array inside
// it. As a compile-time constant the table is ready before any start-up code runs. A row should
// pair constants with the same middle part, as localeEnglishCanada with kRegionEnglishCanadaName,
// because the compiler can't notice a mismatch.
inline constexpr std::array<Row, 289> kRegionTable{{
    {localeEnglishAmericanSamoa, kRegionEnglishAmericanSamoaName},
    {localeEnglishAustralia, kRegionEnglishAustraliaName},
    {localeEnglishBelgium, kRegionEnglishBelgiumName},
    {localeEnglishBelize, kRegionEnglishBelizeName},
    {localeEnglishBotswana, kRegionEnglishBotswanaName},
    {localeEnglishCanada, kRegionEnglishCanadaName},
    {localeEnglishGuam, kRegionEnglishGuamName},
    {localeEnglishHongKongSARChina, kRegionEnglishHongKongSARChinaName},
    {localeEnglishIndia, kRegionEnglishIndiaName},
    {localeEnglishIreland, kRegionEnglishIrelandName},
    {localeEnglishJamaica, kRegionEnglishJamaicaName},
    {localeEnglishMalta, kRegionEnglishMaltaName},
    {localeEnglishMarshallIslands, kRegionEnglishMarshallIslandsName},
    {localeEnglishMauritius, kRegionEnglishMauritiusName},
    {localeEnglishNamibia, kRegionEnglishNamibiaName},
    {localeEnglishNewZealand, kRegionEnglishNewZealandName},
    {localeEnglishNorthernMarianaIslands, kRegionEnglishNorthernMarianaIslandsName},
    {localeEnglishPakistan, kRegionEnglishPakistanName},
    {localeEnglishPhilippines, kRegionEnglishPhilippinesName},
    {localeEnglishSingapore, kRegionEnglishSingaporeName},
    {localeEnglishSouthAfrica, kRegionEnglishSouthAfricaName},
    {localeEnglishTrinidadAndTobago, kRegionEnglishTrinidadAndTobagoName},
    {localeEnglishUSMinorOutlyingIslands, kRegionEnglishUSMinorOutlyingIslandsName},
    {localeEnglishUSVirginIslands, kRegionEnglishUSVirginIslandsName},
    {localeEnglishUnitedStates, kRegionEnglishUnitedStatesName},
    {localeEnglishUnitedKingdom, kRegionEnglishUnitedKingdomName},
    {localeEnglishZimbabwe, kRegionEnglishZimbabweName},
    {localeAfrikaansNamibia, kRegionAfrikaansNamibiaName},
    {localeAfrikaansSouthAfrica, kRegionAfrikaansSouthAfricaName},
    {localeAlbanianAlbania, kRegionAlbanianAlbaniaName},
    {localeAmharicEthiopia, kRegionAmharicEthiopiaName},
    {localeArabicAlgeria, kRegionArabicAlgeriaName},
    {localeArabicBahrain, kRegionArabicBahrainName},
    {localeArabicEgypt, kRegionArabicEgyptName},
    {localeArabicIraq, kRegionArabicIraqName},
    {localeArabicJordan, kRegionArabicJordanName},
    {localeArabicKuwait, kRegionArabicKuwaitName},
    {localeArabicLebanon, kRegionArabicLebanonName},
    {localeArabicLibya, kRegionArabicLibyaName},
    {localeArabicMorocco, kRegionArabicMoroccoName},
    {localeArabicOman, kRegionArabicOmanName},
    {localeArabicQatar, kRegionArabicQatarName},
    {localeArabicSaudiArabia, kRegionArabicSaudiArabiaName},
    {localeArabicSudan, kRegionArabicSudanName},
    {localeArabicSyria, kRegionArabicSyriaName},
    {localeArabicTunisia, kRegionArabicTunisiaName},
    {localeArabicUnitedArabEmirates, kRegionArabicUnitedArabEmiratesName},
    {localeArabicYemen, kRegionArabicYemenName},
    {localeArmenianArmenia, kRegionArmenianArmeniaName},
    {localeAssameseIndia, kRegionAssameseIndiaName},
    {localeAzerbaijaniAzerbaijan, kRegionAzerbaijaniAzerbaijanName},
    {localeAzerbaijaniCyrillicAzerbaijan, kRegionAzerbaijaniCyrillicAzerbaijanName},
    {localeAzerbaijaniLatinAzerbaijan, kRegionAzerbaijaniLatinAzerbaijanName},
    {localeBasqueSpain, kRegionBasqueSpainName},
    {localeBelarusianBelarus, kRegionBelarusianBelarusName},
    {localeBengaliBangladesh, kRegionBengaliBangladeshName},
    {localeBengaliIndia, kRegionBengaliIndiaName},
    {localeBosnianBosniaAndHerzegovina, kRegionBosnianBosniaAndHerzegovinaName},
    {localeBulgarianBulgaria, kRegionBulgarianBulgariaName},
    {localeBurmeseMyanmarBurma, kRegionBurmeseMyanmarBurmaName},
    {localeCatalanSpain, kRegionCatalanSpainName},
    {localeCherokeeUnitedStates, kRegionCherokeeUnitedStatesName},
    {localeChineseChina, kRegionChineseChinaName},
    {localeChineseSimplifiedHanChina, kRegionChineseSimplifiedHanChinaName},
    {localeChineseHongKongSARChina, kRegionChineseHongKongSARChinaName},
    {localeChineseTraditionalHanHongKongSARChina, kRegionChineseTraditionalHanHongKongSARChinaName},
    {localeChineseSimplifiedHanHongKongSARChina, kRegionChineseSimplifiedHanHongKongSARChinaName},
    {localeChineseMacauSARChina, kRegionChineseMacauSARChinaName},
    {localeChineseTraditionalHanMacauSARChina, kRegionChineseTraditionalHanMacauSARChinaName},
    {localeChineseSimplifiedHanMacauSARChina, kRegionChineseSimplifiedHanMacauSARChinaName},
    {localeChineseSingapore, kRegionChineseSingaporeName},
    {localeChineseSimplifiedHanSingapore, kRegionChineseSimplifiedHanSingaporeName},
    {localeChineseTaiwan, kRegionChineseTaiwanName},
    {localeChineseTraditionalHanTaiwan, kRegionChineseTraditionalHanTaiwanName},
    {localeCroatianCroatia, kRegionCroatianCroatiaName},
    {localeCzechCzechRepublic, kRegionCzechCzechRepublicName},
    {localeDanishDenmark, kRegionDanishDenmarkName},
    {localeDutchBelgium, kRegionDutchBelgiumName},
    {localeDutchNetherlands, kRegionDutchNetherlandsName},
    {localeEsperanto, kRegionEsperantoName},
    {localeEstonianEstonia, kRegionEstonianEstoniaName},
    {localeEweGhana, kRegionEweGhanaName},
    {localeEweTogo, kRegionEweTogoName},
    {localeFaroeseFaroeIslands, kRegionFaroeseFaroeIslandsName},
    {localeFilipinoPhilippines, kRegionFilipinoPhilippinesName},
    {localeFinnishFinland, kRegionFinnishFinlandName},
    {localeFrenchBelgium, kRegionFrenchBelgiumName},
    {localeFrenchBenin, kRegionFrenchBeninName},
    {localeFrenchBurkinaFaso, kRegionFrenchBurkinaFasoName},
    {localeFrenchBurundi, kRegionFrenchBurundiName},
    {localeFrenchCameroon, kRegionFrenchCameroonName},
    {localeFrenchCanada, kRegionFrenchCanadaName},
    {localeFrenchCentralAfricanRepublic, kRegionFrenchCentralAfricanRepublicName},
    {localeFrenchChad, kRegionFrenchChadName},
    {localeFrenchComoros, kRegionFrenchComorosName},
    {localeFrenchCongoBrazzaville, kRegionFrenchCongoBrazzavilleName},
    {localeFrenchCongoKinshasa, kRegionFrenchCongoKinshasaName},
    {localeFrenchCoteDIvoire, kRegionFrenchCoteDIvoireName},
    {localeFrenchDjibouti, kRegionFrenchDjiboutiName},
    {localeFrenchEquatorialGuinea, kRegionFrenchEquatorialGuineaName},
    {localeFrenchFrance, kRegionFrenchFranceName},
    {localeFrenchGabon, kRegionFrenchGabonName},
    {localeFrenchGuadeloupe, kRegionFrenchGuadeloupeName},
    {localeFrenchGuinea, kRegionFrenchGuineaName},
    {localeFrenchLuxembourg, kRegionFrenchLuxembourgName},
    {localeFrenchMadagascar, kRegionFrenchMadagascarName},
    {localeFrenchMali, kRegionFrenchMaliName},
    {localeFrenchMartinique, kRegionFrenchMartiniqueName},
    {localeFrenchMonaco, kRegionFrenchMonacoName},
    {localeFrenchNiger, kRegionFrenchNigerName},
    {localeFrenchReunion, kRegionFrenchReunionName},
    {localeFrenchRwanda, kRegionFrenchRwandaName},
    {localeFrenchSaintBarthelemy, kRegionFrenchSaintBarthelemyName},
    {localeFrenchSaintMartin, kRegionFrenchSaintMartinName},
    {localeFrenchSenegal, kRegionFrenchSenegalName},
    {localeFrenchSwitzerland, kRegionFrenchSwitzerlandName},
    {localeFrenchTogo, kRegionFrenchTogoName},
    {localeFulahSenegal, kRegionFulahSenegalName},
    {localeGalicianSpain, kRegionGalicianSpainName},
    {localeGandaUganda, kRegionGandaUgandaName},
    {localeGeorgianGeorgia, kRegionGeorgianGeorgiaName},
    {localeGermanAustria, kRegionGermanAustriaName},
    {localeGermanBelgium, kRegionGermanBelgiumName},
    {localeGermanGermany, kRegionGermanGermanyName},
    {localeGermanLiechtenstein, kRegionGermanLiechtensteinName},
    {localeGermanLuxembourg, kRegionGermanLuxembourgName},
    {localeGermanSwitzerland, kRegionGermanSwitzerlandName},
    {localeGreekCyprus, kRegionGreekCyprusName},
    {localeGreekGreece, kRegionGreekGreeceName},
    {localeGujaratiIndia, kRegionGujaratiIndiaName},
    {localeGusiiKenya, kRegionGusiiKenyaName},
    {localeHausaGhana, kRegionHausaGhanaName},
    {localeHausaLatinGhana, kRegionHausaLatinGhanaName},
    {localeHausaNiger, kRegionHausaNigerName},
    {localeHausaLatinNiger, kRegionHausaLatinNigerName},
    {localeHausaNigeria, kRegionHausaNigeriaName},
    {localeHausaLatinNigeria, kRegionHausaLatinNigeriaName},
    {localeHawaiianUnitedStates, kRegionHawaiianUnitedStatesName},
    {localeHebrewIsrael, kRegionHebrewIsraelName},
    {localeHindiIndia, kRegionHindiIndiaName},
    {localeHungarianHungary, kRegionHungarianHungaryName},
    {localeIcelandicIceland, kRegionIcelandicIcelandName},
    {localeIgboNigeria, kRegionIgboNigeriaName},
    {localeIndonesianIndonesia, kRegionIndonesianIndonesiaName},
    {localeIrishIreland, kRegionIrishIrelandName},
    {localeItalianItaly, kRegionItalianItalyName},
    {localeItalianSwitzerland, kRegionItalianSwitzerlandName},
    {localeJapaneseJapan, kRegionJapaneseJapanName},
    {localeKabuverdianuCapeVerde, kRegionKabuverdianuCapeVerdeName},
    {localeKabyleAlgeria, kRegionKabyleAlgeriaName},
    {localeKalaallisutGreenland, kRegionKalaallisutGreenlandName},
    {localeKalenjinKenya, kRegionKalenjinKenyaName},
    {localeKambaKenya, kRegionKambaKenyaName},
    {localeKannadaIndia, kRegionKannadaIndiaName},
    {localeKazakhKazakhstan, kRegionKazakhKazakhstanName},
    {localeKazakhCyrillicKazakhstan, kRegionKazakhCyrillicKazakhstanName},
    {localeKhmerCambodia, kRegionKhmerCambodiaName},
    {localeKikuyuKenya, kRegionKikuyuKenyaName},
    {localeKinyarwandaRwanda, kRegionKinyarwandaRwandaName},
    {localeKonkaniIndia, kRegionKonkaniIndiaName},
    {localeKoreanSouthKorea, kRegionKoreanSouthKoreaName},
    {localeKoyraChiiniMali, kRegionKoyraChiiniMaliName},
    {localeKoyraboroSenniMali, kRegionKoyraboroSenniMaliName},
    {localeLangiTanzania, kRegionLangiTanzaniaName},
    {localeLatvianLatvia, kRegionLatvianLatviaName},
    {localeLithuanianLithuania, kRegionLithuanianLithuaniaName},
    {localeLuoKenya, kRegionLuoKenyaName},
    {localeLuyiaKenya, kRegionLuyiaKenyaName},
    {localeMacedonianMacedonia, kRegionMacedonianMacedoniaName},
    {localeMachameTanzania, kRegionMachameTanzaniaName},
    {localeMakondeTanzania, kRegionMakondeTanzaniaName},
    {localeMalagasyMadagascar, kRegionMalagasyMadagascarName},
    {localeMalayBrunei, kRegionMalayBruneiName},
    {localeMalayMalaysia, kRegionMalayMalaysiaName},
    {localeMalayalamIndia, kRegionMalayalamIndiaName},
    {localeMalteseMalta, kRegionMalteseMaltaName},
    {localeManxUnitedKingdom, kRegionManxUnitedKingdomName},
    {localeMarathiIndia, kRegionMarathiIndiaName},
    {localeMasaiKenya, kRegionMasaiKenyaName},
    {localeMasaiTanzania, kRegionMasaiTanzaniaName},
    {localeMeruKenya, kRegionMeruKenyaName},
    {localeMorisyenMauritius, kRegionMorisyenMauritiusName},
    {localeNamaNamibia, kRegionNamaNamibiaName},
    {localeNepaliIndia, kRegionNepaliIndiaName},
    {localeNepaliNepal, kRegionNepaliNepalName},
    {localeNorthNdebeleZimbabwe, kRegionNorthNdebeleZimbabweName},
    {localeNorwegianBokmalNorway, kRegionNorwegianBokmalNorwayName},
    {localeNorwegianNynorskNorway, kRegionNorwegianNynorskNorwayName},
    {localeNyankoleUganda, kRegionNyankoleUgandaName},
    {localeOriyaIndia, kRegionOriyaIndiaName},
    {localeOromoEthiopia, kRegionOromoEthiopiaName},
    {localeOromoKenya, kRegionOromoKenyaName},
    {localePashtoAfghanistan, kRegionPashtoAfghanistanName},
    {localePersianAfghanistan, kRegionPersianAfghanistanName},
    {localePersianIran, kRegionPersianIranName},
    {localePolishPoland, kRegionPolishPolandName},
    {localePortugueseBrazil, kRegionPortugueseBrazilName},
    {localePortugueseGuineaBissau, kRegionPortugueseGuineaBissauName},
    {localePortugueseMozambique, kRegionPortugueseMozambiqueName},
    {localePortuguesePortugal, kRegionPortuguesePortugalName},
    {localePunjabiPakistan, kRegionPunjabiPakistanName},
    {localePunjabiArabicPakistan, kRegionPunjabiArabicPakistanName},
    {localePunjabiIndia, kRegionPunjabiIndiaName},
    {localePunjabiGurmukhiIndia, kRegionPunjabiGurmukhiIndiaName},
    {localeRomanianMoldova, kRegionRomanianMoldovaName},
    {localeRomanianRomania, kRegionRomanianRomaniaName},
    {localeRomanshSwitzerland, kRegionRomanshSwitzerlandName},
    {localeRomboTanzania, kRegionRomboTanzaniaName},
    {localeRussianMoldova, kRegionRussianMoldovaName},
    {localeRussianUkraine, kRegionRussianUkraineName},
    {localeRwaTanzania, kRegionRwaTanzaniaName},
    {localeSamburuKenya, kRegionSamburuKenyaName},
    {localeSangoCentralAfricanRepublic, kRegionSangoCentralAfricanRepublicName},
    {localeSenaMozambique, kRegionSenaMozambiqueName},
    {localeSerbianBosniaAndHerzegovina, kRegionSerbianBosniaAndHerzegovinaName},
    {localeSerbianMontenegro, kRegionSerbianMontenegroName},
    {localeSerbianSerbia, kRegionSerbianSerbiaName},
    {localeSerbianCyrillicBosniaAndHerzegovina, kRegionSerbianCyrillicBosniaAndHerzegovinaName},
    {localeSerbianCyrillicMontenegro, kRegionSerbianCyrillicMontenegroName},
    {localeSerbianCyrillicSerbia, kRegionSerbianCyrillicSerbiaName},
    {localeSerbianLatinBosniaAndHerzegovina, kRegionSerbianLatinBosniaAndHerzegovinaName},
    {localeSerbianLatinMontenegro, kRegionSerbianLatinMontenegroName},
    {localeSerbianLatinSerbia, kRegionSerbianLatinSerbiaName},
    {localeShonaZimbabwe, kRegionShonaZimbabweName},
    {localeSichuanYiChina, kRegionSichuanYiChinaName},
    {localeSinhalaSriLanka, kRegionSinhalaSriLankaName},
    {localeSlovakSlovakia, kRegionSlovakSlovakiaName},
    {localeSlovenianSlovenia, kRegionSlovenianSloveniaName},
    {localeSogaUganda, kRegionSogaUgandaName},
    {localeSomaliDjibouti, kRegionSomaliDjiboutiName},
    {localeSomaliEthiopia, kRegionSomaliEthiopiaName},
    {localeSomaliKenya, kRegionSomaliKenyaName},
    {localeSomaliSomalia, kRegionSomaliSomaliaName},
    {localeSpanishArgentina, kRegionSpanishArgentinaName},
    {localeSpanishBolivia, kRegionSpanishBoliviaName},
    {localeSpanishChile, kRegionSpanishChileName},
    {localeSpanishColombia, kRegionSpanishColombiaName},
    {localeSpanishCostaRica, kRegionSpanishCostaRicaName},
    {localeSpanishDominicanRepublic, kRegionSpanishDominicanRepublicName},
    {localeSpanishEcuador, kRegionSpanishEcuadorName},
    {localeSpanishElSalvador, kRegionSpanishElSalvadorName},
    {localeSpanishEquatorialGuinea, kRegionSpanishEquatorialGuineaName},
    {localeSpanishGuatemala, kRegionSpanishGuatemalaName},
    {localeSpanishHonduras, kRegionSpanishHondurasName},
    {localeSpanishLatinAmerica, kRegionSpanishLatinAmericaName},
    {localeSpanishMexico, kRegionSpanishMexicoName},
    {localeSpanishNicaragua, kRegionSpanishNicaraguaName},
    {localeSpanishPanama, kRegionSpanishPanamaName},
    {localeSpanishParaguay, kRegionSpanishParaguayName},
    {localeSpanishPeru, kRegionSpanishPeruName},
    {localeSpanishPuertoRico, kRegionSpanishPuertoRicoName},
    {localeSpanishSpain, kRegionSpanishSpainName},
    {localeSpanishUnitedStates, kRegionSpanishUnitedStatesName},
    {localeSpanishUruguay, kRegionSpanishUruguayName},
    {localeSpanishVenezuela, kRegionSpanishVenezuelaName},
    {localeSwahiliKenya, kRegionSwahiliKenyaName},
    {localeSwahiliTanzania, kRegionSwahiliTanzaniaName},
    {localeSwedishFinland, kRegionSwedishFinlandName},
    {localeSwedishSweden, kRegionSwedishSwedenName},
    {localeSwissGermanSwitzerland, kRegionSwissGermanSwitzerlandName},
    {localeTachelhitMorocco, kRegionTachelhitMoroccoName},
    {localeTachelhitLatinMorocco, kRegionTachelhitLatinMoroccoName},
    {localeTachelhitTifinaghMorocco, kRegionTachelhitTifinaghMoroccoName},
    {localeTaitaKenya, kRegionTaitaKenyaName},
    {localeTamilIndia, kRegionTamilIndiaName},
    {localeTamilSriLanka, kRegionTamilSriLankaName},
    {localeTeluguIndia, kRegionTeluguIndiaName},
    {localeTesoKenya, kRegionTesoKenyaName},
    {localeTesoUganda, kRegionTesoUgandaName},
    {localeThaiThailand, kRegionThaiThailandName},
    {localeTibetanChina, kRegionTibetanChinaName},
    {localeTibetanIndia, kRegionTibetanIndiaName},
    {localeTigrinyaEritrea, kRegionTigrinyaEritreaName},
    {localeTigrinyaEthiopia, kRegionTigrinyaEthiopiaName},
    {localeTongaTonga, kRegionTongaTongaName},
    {localeTurkishTurkey, kRegionTurkishTurkeyName},
    {localeUkrainianUkraine, kRegionUkrainianUkraineName},
    {localeUrduIndia, kRegionUrduIndiaName},
    {localeUrduPakistan, kRegionUrduPakistanName},
    {localeUzbekAfghanistan, kRegionUzbekAfghanistanName},
    {localeUzbekArabicAfghanistan, kRegionUzbekArabicAfghanistanName},
    {localeUzbekUzbekistan, kRegionUzbekUzbekistanName},
    {localeUzbekCyrillicUzbekistan, kRegionUzbekCyrillicUzbekistanName},
    {localeUzbekLatinUzbekistan, kRegionUzbekLatinUzbekistanName},
    {localeVietnameseVietnam, kRegionVietnameseVietnamName},
    {localeVunjoTanzania, kRegionVunjoTanzaniaName},
    {localeWelshUnitedKingdom, kRegionWelshUnitedKingdomName},
    {localeYorubaNigeria, kRegionYorubaNigeriaName},
    {localeZuluSouthAfrica, kRegionZuluSouthAfricaName},
}};

}  // namespace KXRegions

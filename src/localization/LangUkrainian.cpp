/*
 * Supplies the Ukrainian interface text as one XML document in a string literal. It has the same
 * sections, RS numbers and window control elements as the English and Russian tables, so every
 * name found in one of them is found here too. The Lang Code attribute is the English word, while
 * Description holds the language's own name. RS100 points at the Ukrainian help page.
 * LanguageResource returns this text for the cLangUkrainianResource name.
 */
#include "localization/LangResources.h"

// The Ukrainian language table.
std::string_view LangUkrainianXml() {
  // Apostrophes in words such as пам'яті and комп'ютера are plain ASCII characters. Inside
  // double-quoted attribute values they need no escape, as is also true of the «» quotes; a
  // single-quoted value would need one. As in the other tables, the declaration sits at the
  // literal's first character, and the text's bytes must be UTF-8 for encoding="UTF-8" to be true.
  // Inside the Items Text values, &#13;&#10; carries the CR LF between the two choices. The %s and
  // %d placeholders keep the English count and order.
  return R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Lang Code="Ukrainian" Description="Українська">
   <ResourceStrings>
      <RS12 Value="Фільтри" />
      <RS13 Value="Ізолінія" />
      <RS14 Value="ФВЧ 0,05 Гц" />
      <RS15 Value="Мережевий фільтр 50 Гц" />
      <RS16 Value="ФНЧ 75 Гц" />
      <RS32 Value="Вимірювання амплітуди" />
      <RS47 Value="Версія %s" />
      <RS56 Value="12 каналів" />
      <RS57 Value="6 (7) каналів" />
      <RS58 Value="3 канали" />
      <RS59 Value="1 канал" />
      <RS61 Value="уд/хв" />
      <RS62 Value="мс" />
      <RS63 Value="ЧСС" />
      <RS64 Value="RR" />
      <RS68 Value="Вибір каналів" />
      <RS69 Value="Видалити вимірювальні маркери" />
      <RS70 Value="КЕ" />
      <RS76 Value="год" />
      <RS77 Value="Полярність" />
      <RS100 Value="NVReader_Help_UK.html" />
      <RS102 Value="Помилка підключення" />
      <RS391 Value="Вимірювання часу" />
      <RS409 Value="Виберіть хоча б один формат файлу!" />
      <RS950 Value="незнімна флеш-пам'ять" />
      <RS951 Value="Триває перетворення запису" />
      <RS952 Value="Brennic" />
      <RS2010 Value="Видалити вибрані записи (%s)?" />
      <RS2034 Value="Видалити шлях%s «%s»?" />
      <RS2035 Value="Продовжити роботу з програмою" />
      <RS2036 Value="Зчитування запису завершено" />
      <RS2037 Value="Помилок під час зчитування:" />
      <RS2038 Value="Виконується зчитування" />
      <RS2039 Value=" Стан запису " />
      <RS2103 Value="Далі &amp;&gt;" />
      <RS2113 Value="Не вибрано пристрій для зчитування" />
      <RS2114 Value="Вставте карту пам'яті в пристрій" />
      <RS2115 Value="Помилка відкриття пристрою" />
      <RS2117 Value="Заповніть поле «ПІБ»" />
      <RS2118 Value="Заповніть поле «Дата народження»" />
      <RS2119 Value="Заповніть поле «Дата запису»" />
      <RS2122 Value="Готово до зчитування" />
      <RS2123 Value="Помилка %d під час створення папки «%s»" />
      <RS2126 Value="Недостатньо вільного місця на диску. Перевірити ще раз?" />
      <RS2127 Value="Триває зчитування" />
      <RS2134 Value="Цей запис уже є в архіві" />
      <RS2135 Value="Виявлені пристрої " />
      <RS2140 Value="%s мм/мВ" />
      <RS2141 Value="%s мм/с" />
      <RS2146 Value="Видалити вимірювальний маркер" />
      <RS2147 Value="Видалити всі маркери" />
      <RS2148 Value="Швидкість розгортки" />
      <RS2149 Value="Масштаб ЕКГ" />
      <RS2161 Value="Виявлено USB-підключень: %d" />
      <RS2162 Value="Підключіть реєстратор до USB-порту комп'ютера" />
      <RS2163 Value="Виявлено BLE-пристроїв: %d" />
      <RS2164 Value="BLE-пристрої не виявлено" />
      <RS2165 Value="Пошук USB-підключень..." />
      <RS2166 Value="Пошук Bluetooth-пристроїв" />
      <RS2168 Value="Не вибрано тип підключення" />
      <RS2169 Value="Запис не знайдено (USB) " />
      <RS2170 Value="Реєстратор не перебуває в режимі холтерівського моніторування. Перевести його в цей режим?" />
      <RS2171 Value="Реєстратор веде запис. Зупинити запис?" />
      <RS2172 Value="Помилка оновлення списку записів:" />
      <RS2184 Value="Готово &amp;&gt;" />
      <RS2185 Value="Без імені" />
      <RS2186 Value="Зчитано" />
      <RS2187 Value="Не зчитано" />
      <RS2188 Value="Не вибрано запис для зчитування" />
      <RS2190 Value="Запис завершено — «За часом»" />
      <RS2191 Value="Запис зупинено достроково — «Підключення адаптера»" />
      <RS2192 Value="Запис зупинено достроково — «Кнопкою»" />
      <RS2193 Value="Запис зупинено достроково — «Переповнення пам'яті реєстратора»" />
      <RS2194 Value="Запис зупинено достроково — «Розряд батарей»" />
      <RS2195 Value="Запис зупинено достроково — «Виймання батареї або карти пам'яті»" />
      <RS2196 Value="Запис зупинено достроково — «Від'єднання кабелю ЕКГ»" />
      <RS2197 Value="Причину завершення запису не встановлено" />
      <RS2199 Value="Виберіть папку" />
      <RS2380 Value="&amp;Додати" />
      <RS2381 Value="&amp;Замінити" />
      <RS2840 Value="Закрити" />
      <RS2841 Value="Відкрити папку з файлами записів" />
      <RS3000 Value="Попередження" />
      <RS3001 Value="Помилка" />
      <RS3003 Value="Інформація" />
      <RS3004 Value="Підтвердження" />
      <RS3005 Value="&amp;Так" />
      <RS3006 Value="&amp;Ні" />
      <RS3007 Value="&amp;ОК" />
      <RS3008 Value="&amp;Скасувати" />
      <RS3009 Value="&amp;Довідка" />
      <RS3012 Value="&amp;Перервати" />
      <RS3013 Value="&amp;Повторити" />
      <RS3014 Value="&amp;Пропустити" />
      <RS3015 Value="&amp;Усі" />
      <RS3016 Value="&amp;Ні для всіх" />
      <RS3017 Value="&amp;Так для всіх" />
      <RS3081 Value="на 1 екран назад" />
      <RS3082 Value="на 1 с назад" />
      <RS3083 Value="на 1 с вперед" />
      <RS3084 Value="на 1 екран вперед" />
      <RS3085 Value="увімк." />
      <RS3086 Value="вимк." />
      <RS3087 Value="кан." />
      <RS5101 Value="Зчитування запису не завершено" />
      <RS5110 Value="Зчитування: " />
      <RS5111 Value="Спочатку виберіть спосіб підключення" />
      <RS5112 Value="Помилка відкриття вибраного пристрою: " />
      <RS5113 Value="Зберегти запис у форматі BSE" />
      <RS5120 Value="Показати архів" />
      <RS5121 Value="Приховати архів" />
   </ResourceStrings>
   <PreviewForm Caption="Попередній перегляд">
      <ReadingLabel Caption="Читання запису…" />
   </PreviewForm>
   <!-- The wizard window -->
   <ReaderMasterForm Caption="NV-Reader">
      <ConnectionGroupBox Caption="Підключення" />
      <rbUsbDiscoverMode Caption="USB" />
      <rbBleDiscoverMode Caption="Bluetooth LE" />
      <actArchNew Caption="Додати" Hint="Додати теку з файлами записів" />
      <actArchEdit Caption="Змінити" Hint="Вибрати іншу теку для цього рядка" />
      <actArchDel Caption="Видалити" Hint="Прибрати теку зі списку (сама тека залишається)" />
      <actSelectDevice Caption="Вибрати пристрій" />
      <actRefresh Caption="Оновити" />
      <MultiFileLabel Caption="Записи на пристрої" />
      <InvsList>
         <Columns>
            <Item0 Caption="Пацієнт" />
            <Item1 Caption="Дата" />
            <Item2 Caption="Тривалість" />
            <Item3 Caption="Стан" />
         </Columns>
      </InvsList>
      <DelInvBtn Caption="Видалити" />
      <InvSheet Caption="Запис" />
      <PC_Sheet Caption="Картка пацієнта" />
      <RegSheet Caption="Реєстратор" />
      <Inv_Pat_ExLabel Caption="У пам'яті реєстратора є запис, який вже є в архіві" />
      <Inv_PatLabel Caption="У пам'яті реєстратора є запис, усе готово до зчитування" />
      <Inv_NoPatLabel Caption="У записі немає імені пацієнта" />
      <NoInv_PatLabel Caption="У пам'яті реєстратора немає запису" />
      <PC_CorrLabel Caption="Картку пацієнта пошкоджено, можливо, реєстратор несправний" />
      <WritePCBtn Caption="Картка пацієнта" />
      <HoursCaptionLabel Caption="Тривалість запису, години" />
      <PlannedCaptionLabel Caption="Задано:" />
      <RecordedCaptionLabel Caption="Записано:" />
      <SignalsCaptionLabel Caption="Сигнали" />
      <PatientNameLabel Caption="П.І.Б." />
      <BirthDateLabel Caption="Дата народження" />
      <GenderLabel Caption="Стать" />
      <GenderCB>
         <Items Text="чоловіча&#13;&#10;жіноча" />
      </GenderCB>
      <HeightLabel Caption="Зріст" />
      <HeightUnitLabel Caption="см" />
      <WeightLabel Caption="Вага" />
      <WeightUnitLabel Caption="кг" />
      <AddressLabel Caption="Адреса" />
      <NotesLabel Caption="Призначення" />
      <DoctorLabel Caption="Лікар" />
      <HospitalLabel Caption="Заклад" />
      <DateInvLabel Caption="Дата початку" />
      <TimeInvLabel Caption="Час початку" />
      <PatientsListView>
         <Columns>
            <Item0 Caption="П.І.Б." />
            <Item1 Caption="Дата народження" />
         </Columns>
      </PatientsListView>
      <ModelLabel Caption="Модель" />
      <NumberLabel Caption="Номер реєстратора" />
      <ManufacturerLabel Caption="Виробник" />
      <OptionsLabel Caption="Можливості" />
      <IndicationLabel Caption="Індикація" />
      <MemoryLabel Caption="Пам'ять: тип, обсяг" />
      <InterfaceLabel Caption="Зв'язок з ПК" />
      <FirmwareLabel Caption="Версія прошивки" />
      <DataGroupBox Caption="Що зберегти" />
      <EdfCheckBox Caption="EDF+ з карткою пацієнта (.info)" />
      <FolderModeCheckBox Caption="Створювати каталог за" />
      <FolderModeComboBox>
         <Items Text="датою&#13;&#10;ім'ям" />
      </FolderModeComboBox>
      <RecordsFolderCaption Caption="Записи зберігаються в теку:" />
      <FilterGroupBox Caption="Фільтри" />
      <FilterAdsCB Caption="Дрейф ізолінії" />
      <FilterHfCB Caption="ФНЧ 75 Гц" />
      <Filter50CB Caption="Мережевий 50 Гц" />
      <PacemakerGroupBox Caption="Кардіостимулятор" />
      <PacemakerCB Caption="Імпульси стимулятора" />
      <BitRateCB Caption="Розрядність" />
      <BlockCountCaption Caption="Блоків:" />
      <TimeCaption Caption="Час:" />
      <NextStepGroupBox Caption="Що далі" />
      <PreviewButton Caption="&amp;Перегляд" Hint="Показати ЕКГ запису" />
      <LangButton Hint="Мова інтерфейсу" />
      <AboutButton Caption="Про програму" />
      <btnLog Caption="Журнал" Hint="Показати або приховати журнал" />
      <PredBtn Caption="&lt; &amp;Назад" />
      <CancelBtn Caption="&amp;Скасувати" />
   </ReaderMasterForm>
   <AboutForm Caption="Про програму NV-Reader">
      <ProductNameLabel Caption="NV-Reader" />
      <ServiceLabel Caption="Зчитує записи холтерівських реєстраторів ЕКГ через USB і Bluetooth LE та зберігає їх у файли записів, файли EDF+ і картки пацієнтів." />
      <MailCaptionLabel Caption="Ел. пошта:" />
      <WebCaptionLabel Caption="Сайт:" />
      <OKButton Caption="OK" />
   </AboutForm>
</Lang>
)xml";
}

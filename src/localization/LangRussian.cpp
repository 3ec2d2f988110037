/*
 * Supplies the Russian interface text as one XML document in a string literal. It is built element
 * for element like the English table, so each RS number and each window control name has a Russian
 * counterpart. Description gives the language's own name, while Code stays the English word. RS100
 * names the Russian help page instead of the English one. Values left untranslated, such as RS64
 * and the USB and Bluetooth LE captions, are kept verbatim. LanguageResource returns this text for
 * the cLangRussianResource name.
 */
#include "localization/LangResources.h"

// The Russian language table.
std::string_view LangRussianXml() {
  // The Cyrillic text becomes the bytes of an ordinary narrow literal. The declaration's
  // encoding="UTF-8" therefore holds only when the compiler encodes ordinary string literals as
  // UTF-8; with another execution character set the parser would read mismatched bytes. Guillemets
  // stand where the English table uses &quot;, so those values need no entity for their quotes.
  // The &amp; before a letter and the &#13;&#10; break in both Items lists are kept as in English.
  // Each %s and %d stays in the English order, since printf-style placeholders are filled by
  // position.
  return R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Lang Code="Russian" Description="Русский">
   <ResourceStrings>
      <RS12 Value="Фильтры" />
      <RS13 Value="Изолиния" />
      <RS14 Value="ФВЧ 0,05 Гц" />
      <RS15 Value="Сетевой фильтр 50 Гц" />
      <RS16 Value="ФНЧ 75 Гц" />
      <RS32 Value="Измерение амплитуды" />
      <RS47 Value="Версия %s" />
      <RS56 Value="12 каналов" />
      <RS57 Value="6 (7) каналов" />
      <RS58 Value="3 канала" />
      <RS59 Value="1 канал" />
      <RS61 Value="уд/мин" />
      <RS62 Value="мс" />
      <RS63 Value="ЧСС" />
      <RS64 Value="RR" />
      <RS68 Value="Выбор каналов" />
      <RS69 Value="Удалить измерительные маркеры" />
      <RS70 Value="КЭ" />
      <RS76 Value="ч" />
      <RS77 Value="Полярность" />
      <RS100 Value="NVReader_Help_RU.html" />
      <RS102 Value="Ошибка подключения" />
      <RS391 Value="Измерение времени" />
      <RS409 Value="Выберите хотя бы один формат файла!" />
      <RS950 Value="несъёмная флеш-память" />
      <RS951 Value="Идёт преобразование записи" />
      <RS952 Value="Brennic" />
      <RS2010 Value="Удалить выбранные записи (%s)?" />
      <RS2034 Value="Удалить путь%s «%s»?" />
      <RS2035 Value="Продолжить работу с программой" />
      <RS2036 Value="Считывание записи завершено" />
      <RS2037 Value="Ошибок при считывании:" />
      <RS2038 Value="Выполняется считывание" />
      <RS2039 Value=" Состояние записи " />
      <RS2103 Value="Далее &amp;&gt;" />
      <RS2113 Value="Не выбрано устройство для считывания" />
      <RS2114 Value="Вставьте карту памяти в устройство" />
      <RS2115 Value="Ошибка открытия устройства" />
      <RS2117 Value="Заполните поле «ФИО»" />
      <RS2118 Value="Заполните поле «Дата рождения»" />
      <RS2119 Value="Заполните поле «Дата записи»" />
      <RS2122 Value="Готово к считыванию" />
      <RS2123 Value="Ошибка %d при создании папки «%s»" />
      <RS2126 Value="Недостаточно свободного места на диске. Проверить ещё раз?" />
      <RS2127 Value="Идёт считывание" />
      <RS2134 Value="Эта запись уже есть в архиве" />
      <RS2135 Value="Обнаруженные устройства " />
      <RS2140 Value="%s мм/мВ" />
      <RS2141 Value="%s мм/с" />
      <RS2146 Value="Удалить измерительный маркер" />
      <RS2147 Value="Удалить все маркеры" />
      <RS2148 Value="Скорость развёртки" />
      <RS2149 Value="Масштаб ЭКГ" />
      <RS2161 Value="Обнаружено USB-подключений: %d" />
      <RS2162 Value="Подключите регистратор к USB-порту компьютера" />
      <RS2163 Value="Обнаружено BLE-устройств: %d" />
      <RS2164 Value="BLE-устройства не обнаружены" />
      <RS2165 Value="Поиск USB-подключений..." />
      <RS2166 Value="Поиск Bluetooth-устройств" />
      <RS2168 Value="Не выбран тип подключения" />
      <RS2169 Value="Запись не найдена (USB) " />
      <RS2170 Value="Регистратор не находится в режиме холтеровского мониторирования. Перевести его в этот режим?" />
      <RS2171 Value="Регистратор ведёт запись. Остановить запись?" />
      <RS2172 Value="Ошибка обновления списка записей:" />
      <RS2184 Value="Готово &amp;&gt;" />
      <RS2185 Value="Без имени" />
      <RS2186 Value="Считана" />
      <RS2187 Value="Не считана" />
      <RS2188 Value="Не выбрана запись для считывания" />
      <RS2190 Value="Запись завершена — «По времени»" />
      <RS2191 Value="Запись остановлена досрочно — «Подключение адаптера»" />
      <RS2192 Value="Запись остановлена досрочно — «По кнопке»" />
      <RS2193 Value="Запись остановлена досрочно — «Переполнение памяти регистратора»" />
      <RS2194 Value="Запись остановлена досрочно — «Разряд батарей»" />
      <RS2195 Value="Запись остановлена досрочно — «Извлечение батареи или карты памяти»" />
      <RS2196 Value="Запись остановлена досрочно — «Отключение кабеля ЭКГ»" />
      <RS2197 Value="Причина завершения записи не установлена" />
      <RS2199 Value="Выберите папку" />
      <RS2380 Value="&amp;Добавить" />
      <RS2381 Value="&amp;Заменить" />
      <RS2840 Value="Закрыть" />
      <RS2841 Value="Открыть папку с файлами записей" />
      <RS3000 Value="Предупреждение" />
      <RS3001 Value="Ошибка" />
      <RS3003 Value="Информация" />
      <RS3004 Value="Подтверждение" />
      <RS3005 Value="&amp;Да" />
      <RS3006 Value="&amp;Нет" />
      <RS3007 Value="&amp;ОК" />
      <RS3008 Value="&amp;Отмена" />
      <RS3009 Value="&amp;Справка" />
      <RS3012 Value="&amp;Прервать" />
      <RS3013 Value="&amp;Повторить" />
      <RS3014 Value="&amp;Пропустить" />
      <RS3015 Value="&amp;Все" />
      <RS3016 Value="&amp;Нет для всех" />
      <RS3017 Value="&amp;Да для всех" />
      <RS3081 Value="на 1 экран назад" />
      <RS3082 Value="на 1 с назад" />
      <RS3083 Value="на 1 с вперёд" />
      <RS3084 Value="на 1 экран вперёд" />
      <RS3085 Value="вкл." />
      <RS3086 Value="выкл." />
      <RS3087 Value="кан." />
      <RS5101 Value="Чтение записи не завершено" />
      <RS5110 Value="Чтение: " />
      <RS5111 Value="Сначала выберите способ подключения" />
      <RS5112 Value="Ошибка открытия выбранного устройства: " />
      <RS5113 Value="Сохранить запись в формате BSE" />
      <RS5120 Value="Показать архив" />
      <RS5121 Value="Скрыть архив" />
   </ResourceStrings>
   <PreviewForm Caption="Предварительный просмотр">
      <ReadingLabel Caption="Чтение записи…" />
   </PreviewForm>
   <!-- The wizard window -->
   <ReaderMasterForm Caption="NV-Reader">
      <ConnectionGroupBox Caption="Подключение" />
      <rbUsbDiscoverMode Caption="USB" />
      <rbBleDiscoverMode Caption="Bluetooth LE" />
      <actArchNew Caption="Добавить" Hint="Добавить папку с файлами записей" />
      <actArchEdit Caption="Изменить" Hint="Выбрать другую папку для этой строки" />
      <actArchDel Caption="Удалить" Hint="Убрать папку из списка (сама папка остаётся)" />
      <actSelectDevice Caption="Выбрать устройство" />
      <actRefresh Caption="Обновить" />
      <MultiFileLabel Caption="Записи на устройстве" />
      <InvsList>
         <Columns>
            <Item0 Caption="Пациент" />
            <Item1 Caption="Дата" />
            <Item2 Caption="Длительность" />
            <Item3 Caption="Состояние" />
         </Columns>
      </InvsList>
      <DelInvBtn Caption="Удалить" />
      <InvSheet Caption="Запись" />
      <PC_Sheet Caption="Карта пациента" />
      <RegSheet Caption="Регистратор" />
      <Inv_Pat_ExLabel Caption="В памяти регистратора есть запись, которая уже есть в архиве" />
      <Inv_PatLabel Caption="В памяти регистратора есть запись, всё готово к чтению" />
      <Inv_NoPatLabel Caption="В записи нет имени пациента" />
      <NoInv_PatLabel Caption="В памяти регистратора нет записи" />
      <PC_CorrLabel Caption="Карта пациента повреждена, возможно, регистратор неисправен" />
      <WritePCBtn Caption="Карта пациента" />
      <HoursCaptionLabel Caption="Длительность записи, часы" />
      <PlannedCaptionLabel Caption="Задано:" />
      <RecordedCaptionLabel Caption="Записано:" />
      <SignalsCaptionLabel Caption="Сигналы" />
      <PatientNameLabel Caption="Ф.И.О." />
      <BirthDateLabel Caption="Дата рождения" />
      <GenderLabel Caption="Пол" />
      <GenderCB>
         <Items Text="мужской&#13;&#10;женский" />
      </GenderCB>
      <HeightLabel Caption="Рост" />
      <HeightUnitLabel Caption="см" />
      <WeightLabel Caption="Вес" />
      <WeightUnitLabel Caption="кг" />
      <AddressLabel Caption="Адрес" />
      <NotesLabel Caption="Назначение" />
      <DoctorLabel Caption="Врач" />
      <HospitalLabel Caption="Учреждение" />
      <DateInvLabel Caption="Дата начала" />
      <TimeInvLabel Caption="Время начала" />
      <PatientsListView>
         <Columns>
            <Item0 Caption="Ф.И.О." />
            <Item1 Caption="Дата рождения" />
         </Columns>
      </PatientsListView>
      <ModelLabel Caption="Модель" />
      <NumberLabel Caption="Номер регистратора" />
      <ManufacturerLabel Caption="Производитель" />
      <OptionsLabel Caption="Возможности" />
      <IndicationLabel Caption="Индикация" />
      <MemoryLabel Caption="Память: тип, объём" />
      <InterfaceLabel Caption="Связь с ПК" />
      <FirmwareLabel Caption="Версия прошивки" />
      <DataGroupBox Caption="Что сохранить" />
      <EdfCheckBox Caption="EDF+ с картой пациента (.info)" />
      <FolderModeCheckBox Caption="Создавать каталог по" />
      <FolderModeComboBox>
         <Items Text="дате&#13;&#10;имени" />
      </FolderModeComboBox>
      <RecordsFolderCaption Caption="Записи сохраняются в папку:" />
      <FilterGroupBox Caption="Фильтры" />
      <FilterAdsCB Caption="Дрейф изолинии" />
      <FilterHfCB Caption="ФНЧ 75 Гц" />
      <Filter50CB Caption="Сетевой 50 Гц" />
      <PacemakerGroupBox Caption="Кардиостимулятор" />
      <PacemakerCB Caption="Импульсы стимулятора" />
      <BitRateCB Caption="Разрядность" />
      <BlockCountCaption Caption="Блоков:" />
      <TimeCaption Caption="Время:" />
      <NextStepGroupBox Caption="Что дальше" />
      <PreviewButton Caption="&amp;Просмотр" Hint="Показать ЭКГ записи" />
      <LangButton Hint="Язык интерфейса" />
      <AboutButton Caption="О программе" />
      <btnLog Caption="Журнал" Hint="Показать или скрыть журнал" />
      <PredBtn Caption="&lt; &amp;Назад" />
      <CancelBtn Caption="&amp;Отмена" />
   </ReaderMasterForm>
   <AboutForm Caption="О программе NV-Reader">
      <ProductNameLabel Caption="NV-Reader" />
      <ServiceLabel Caption="Читает записи холтеровских регистраторов ЭКГ по USB и Bluetooth LE и сохраняет их в файлы записей, файлы EDF+ и карты пациентов." />
      <MailCaptionLabel Caption="Эл. почта:" />
      <WebCaptionLabel Caption="Сайт:" />
      <OKButton Caption="OK" />
   </AboutForm>
</Lang>
)xml";
}

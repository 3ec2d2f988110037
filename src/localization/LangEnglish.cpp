/*
 * Supplies the English interface text as one XML document held in a string literal, handed back as
 * a view with no parsing and no copy. The Lang root names the language in Code and Description. It
 * holds a ResourceStrings section of numbered RS entries, each with a Value, and then one section
 * per window whose child elements carry Caption, Hint or Items text. The Russian and Ukrainian
 * tables repeat these element names one for one, so an entry added or renamed here needs the same
 * change in both. LanguageResource reaches this function through the cLangEnglishResource name.
 */
#include "localization/LangResources.h"

// The English language table.
std::string_view LangEnglishXml() {
  // The xml-delimited raw literal lets quotes and backslashes stand as written. It opens directly
  // on the XML declaration because a declaration must be the document's first characters. The view
  // refers to a literal with static storage, so it stays valid after the call. Inside attribute
  // values the XML escapes still apply: &amp; yields one &, &lt; a <, &quot; a quote. &#13;&#10;
  // yields a CR LF that survives attribute normalization, where a typed line break would become a
  // space; this gives GenderCB its two lines, male and female.
  return R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Lang Code="English" Description="English">
   <ResourceStrings>
      <RS12 Value="Filters" />
      <RS13 Value="Isolines" />
      <RS14 Value="High-pass 0,05Hz" />
      <RS15 Value="AC 50Hz" />
      <RS16 Value="Low-pass 75Hz" />
      <RS32 Value="Amplitude measurement" />
      <RS47 Value="Version %s" />
      <RS56 Value="12 channels" />
      <RS57 Value="6 (7) channels" />
      <RS58 Value="3 channels" />
      <RS59 Value="1 channel" />
      <RS61 Value="BPM" />
      <RS62 Value="msec" />
      <RS63 Value="HR" />
      <RS64 Value="RR" />
      <RS68 Value="Channel selection" />
      <RS69 Value="Remove measuring markers" />
      <RS70 Value="COE" />
      <RS76 Value="h" />
      <RS77 Value="Polarity" />
      <RS100 Value="NVReader_Help_EN.html" />
      <RS102 Value="Connection error" />
      <RS391 Value="Time dimension" />
      <RS409 Value="You must select at least one file format!" />
      <RS950 Value="not removable flash" />
      <RS951 Value="There is record converting" />
      <RS952 Value="Brennic" />
      <RS2010 Value="Delete selected records (%s)?" />
      <RS2034 Value="Delete Path%s&quot;%s&quot;" />
      <RS2035 Value="Continue working with the reader" />
      <RS2036 Value="Reading of the record is complete" />
      <RS2037 Value="Failures at reading:" />
      <RS2038 Value="Reading is proceding" />
      <RS2039 Value=" The record status " />
      <RS2103 Value="Next &amp;&gt;" />
      <RS2113 Value="The device for reading isn't selected" />
      <RS2114 Value="Put in card into the device" />
      <RS2115 Value="Error opening device" />
      <RS2117 Value="Fill the column &quot;Name&quot;" />
      <RS2118 Value="Fill the column &quot;Date of birth&quot;" />
      <RS2119 Value="Fill the column &quot;date of recording&quot;" />
      <RS2122 Value="Is ready for reading" />
      <RS2123 Value="Error %d at directory creation &quot;%s&quot;" />
      <RS2126 Value="There is not enough free space on the disc, check up repeatedly?" />
      <RS2127 Value="Reading in progress" />
      <RS2134 Value="The record is already in the archive" />
      <RS2135 Value="Detected devices " />
      <RS2140 Value="%s mm/mV" />
      <RS2141 Value="%s mm/s" />
      <RS2146 Value="Delete a measuring marker" />
      <RS2147 Value="Delete all markers" />
      <RS2148 Value="Sweep speed" />
      <RS2149 Value="ECG scale" />
      <RS2161 Value="USB connections detected: %d" />
      <RS2162 Value="Connect the recorder to the USB computer port" />
      <RS2163 Value="BLE devices detected: %d" />
      <RS2164 Value="No BLE devices detected" />
      <RS2165 Value="USB connection detection in progress..." />
      <RS2166 Value="Searching for Bluetooth devices" />
      <RS2168 Value="Reader control was not selected" />
      <RS2169 Value="Record was not found (USB) " />
      <RS2170 Value="The recorder is not in Holter mode. Select Holter mode?" />
      <RS2171 Value="The recorder is in recording mode. Stop recording?" />
      <RS2172 Value="Update record list error:" />
      <RS2184 Value="Ready &amp;&gt;" />
      <RS2185 Value="Without a name" />
      <RS2186 Value="Read" />
      <RS2187 Value="Not Read" />
      <RS2188 Value="Not selected record for the reading" />
      <RS2190 Value="Recording completed - &quot;By the time&quot;" />
      <RS2191 Value="Recording stopped prematurely - &quot;Plug the adapter&quot;" />
      <RS2192 Value="Recording stopped prematurely - &quot;By the button&quot;" />
      <RS2193 Value="Recording stopped prematurely - &quot;Overflow memory recorder&quot;" />
      <RS2194 Value="Recording stopped prematurely &quot;By draining the batteries&quot;" />
      <RS2195 Value="Recording stopped prematurely &quot;By remove the battery or memory card&quot;" />
      <RS2196 Value="Recording stopped prematurely &quot;Disabled ECG cable&quot;" />
      <RS2197 Value="The reason for the termination has not been established" />
      <RS2199 Value="Select folder" />
      <RS2380 Value="&amp;Add" />
      <RS2381 Value="&amp;Replace" />
      <RS2840 Value="Close" />
      <RS2841 Value="Open the folder with the record files" />
      <RS3000 Value="Warning" />
      <RS3001 Value="Error" />
      <RS3003 Value="Information" />
      <RS3004 Value="Confirm" />
      <RS3005 Value="&amp;Yes" />
      <RS3006 Value="&amp;No" />
      <RS3007 Value="&amp;Ok" />
      <RS3008 Value="&amp;Cancel" />
      <RS3009 Value="&amp;Help" />
      <RS3012 Value="&amp;Abort" />
      <RS3013 Value="&amp;Retry" />
      <RS3014 Value="&amp;Ignore" />
      <RS3015 Value="&amp;All" />
      <RS3016 Value="&amp;No For All" />
      <RS3017 Value="&amp;Yes For All" />
      <RS3081 Value="for 1 screen back" />
      <RS3082 Value="for 1 sec. back" />
      <RS3083 Value="for 1 sec. forward" />
      <RS3084 Value="for 1 screen forward" />
      <RS3085 Value="on" />
      <RS3086 Value="off" />
      <RS3087 Value="chnls" />
      <RS5101 Value="The reading did not complete" />
      <RS5110 Value="Reading: " />
      <RS5111 Value="Select discovery mode first" />
      <RS5112 Value="Error open selected device: " />
      <RS5113 Value="Save record in BSE format" />
      <RS5120 Value="Show archive" />
      <RS5121 Value="Hide archive" />
   </ResourceStrings>
   <PreviewForm Caption="ECG preview">
      <ReadingLabel Caption="Reading the record…" />
   </PreviewForm>
   <!-- The wizard window -->
   <ReaderMasterForm Caption="NV-Reader">
      <ConnectionGroupBox Caption="Connection" />
      <rbUsbDiscoverMode Caption="USB" />
      <rbBleDiscoverMode Caption="Bluetooth LE" />
      <actArchNew Caption="New" Hint="Add a folder with record files" />
      <actArchEdit Caption="Edit" Hint="Choose another folder for this entry" />
      <actArchDel Caption="Delete" Hint="Remove this folder from the list (the folder itself stays)" />
      <actSelectDevice Caption="Select device" />
      <actRefresh Caption="Refresh" />
      <MultiFileLabel Caption="Records on the device" />
      <InvsList>
         <Columns>
            <Item0 Caption="Patient" />
            <Item1 Caption="Date" />
            <Item2 Caption="Duration" />
            <Item3 Caption="Status" />
         </Columns>
      </InvsList>
      <DelInvBtn Caption="Delete" />
      <InvSheet Caption="Record" />
      <PC_Sheet Caption="Patient card" />
      <RegSheet Caption="Recorder" />
      <Inv_Pat_ExLabel Caption="The recorder memory contains record which already is in archive" />
      <Inv_PatLabel Caption="The recorder's memory contains a recording and is ready to read data" />
      <Inv_NoPatLabel Caption="The record has no patient's name" />
      <NoInv_PatLabel Caption="The recorder's memory does not contain a record" />
      <PC_CorrLabel Caption="Patient's card is spoiled, maybe recorder is unworkable" />
      <WritePCBtn Caption="Patient card" />
      <HoursCaptionLabel Caption="Recording duration, hours" />
      <PlannedCaptionLabel Caption="Planned:" />
      <RecordedCaptionLabel Caption="Recorded:" />
      <SignalsCaptionLabel Caption="Signals" />
      <PatientNameLabel Caption="Name" />
      <BirthDateLabel Caption="Date of birth" />
      <GenderLabel Caption="Sex" />
      <GenderCB>
         <Items Text="male&#13;&#10;female" />
      </GenderCB>
      <HeightLabel Caption="Height" />
      <HeightUnitLabel Caption="cm" />
      <WeightLabel Caption="Weight" />
      <WeightUnitLabel Caption="kg" />
      <AddressLabel Caption="Address" />
      <NotesLabel Caption="Prescription" />
      <DoctorLabel Caption="Doctor" />
      <HospitalLabel Caption="Clinic" />
      <DateInvLabel Caption="Start date" />
      <TimeInvLabel Caption="Start time" />
      <PatientsListView>
         <Columns>
            <Item0 Caption="Name" />
            <Item1 Caption="Date of birth" />
         </Columns>
      </PatientsListView>
      <ModelLabel Caption="Model" />
      <NumberLabel Caption="Number of the recorder" />
      <ManufacturerLabel Caption="Manufacturer" />
      <OptionsLabel Caption="Options" />
      <IndicationLabel Caption="Indication" />
      <MemoryLabel Caption="Memory: type, volume" />
      <InterfaceLabel Caption="Interface (with PC)" />
      <FirmwareLabel Caption="Firmware version" />
      <DataGroupBox Caption="What to save" />
      <EdfCheckBox Caption="EDF+ with the patient card (.info)" />
      <FolderModeCheckBox Caption="Create catalog by" />
      <FolderModeComboBox>
         <Items Text="date&#13;&#10;name" />
      </FolderModeComboBox>
      <RecordsFolderCaption Caption="Records are saved in:" />
      <FilterGroupBox Caption="Filters" />
      <FilterAdsCB Caption="Isoline drift" />
      <FilterHfCB Caption="Low-pass 75Hz" />
      <Filter50CB Caption="AC 50Hz" />
      <PacemakerGroupBox Caption="Pacemaker" />
      <PacemakerCB Caption="Pacemaker pulses" />
      <BitRateCB Caption="Bit rate" />
      <BlockCountCaption Caption="Blocks:" />
      <TimeCaption Caption="Time:" />
      <NextStepGroupBox Caption="What next" />
      <PreviewButton Caption="&amp;View" Hint="Show the ECG of the record" />
      <LangButton Hint="Interface language" />
      <AboutButton Caption="About" />
      <btnLog Caption="Log" Hint="Show or hide the log" />
      <PredBtn Caption="&lt; &amp;Back" />
      <CancelBtn Caption="&amp;Cancel" />
   </ReaderMasterForm>
   <AboutForm Caption="About NV-Reader">
      <ProductNameLabel Caption="NV-Reader" />
      <ServiceLabel Caption="Reads the records of Holter ECG recorders over USB and Bluetooth LE and keeps them as record files, EDF+ files and patient cards." />
      <MailCaptionLabel Caption="E-mail:" />
      <WebCaptionLabel Caption="Website:" />
      <OKButton Caption="OK" />
   </AboutForm>
</Lang>
)xml";
}

"""The header of an MR scanner's image, for files written by
make_dicom_series.py (key "scanner"): about 350 top-level elements as a
3 T scanner writes them into each image of an examination.

The element mix of a file, 351 top-level elements with the 7 of the meta
group and those make_dicom_series.py writes itself (counts by group):

  group      count  what
  0008        44    study and series identification: dates, times, UIDs,
                    names (DA TM DT UI LO SH PN CS ST AE; Image Type with 5
                    values) and 3 sequences: Referenced Image (3 items of 2
                    elements), Procedure Code (1 item whose Purpose of
                    Reference Code Sequence nests a third level),
                    Anatomic Region (1 item)
  0010        13    patient (PN LO DA CS AS DS, long comments LT)
  0018        62    MR acquisition (DS IS CS SH LO US; Acquisition Matrix
                    US with 4 values, multi-valued CS, DA and TM)
  0019        37    private group of the scanner maker: its creator (LO),
                    values in LO SH DS IS SS US SL UL FL FD CS, an OB of
                    512 bytes, a LO with 3 values
  0020        22    relations and geometry (UI IS DS CS LO LT UL; 6-valued DS)
  0021        40    second private group: 2 creators (blocks 10 and 11),
                    values as in 0019, an FD with 4 values
  0028        26    image pixel and presentation (US SS DS IS LO CS UI;
                    window centres and widths with 2 values each)
  0029        25    private texts: creator, values as in 0019, a protocol
                    text of 10200 characters (LT), a UT of 3000, an OB of
                    8 KiB, an SH; an LO cut by a NUL and an SH blank
                    on both sides
  0032         6    request (PN LO LT)
  0040        20    procedure step (SH LO DA TM AE PN ST) and the Request
                    Attributes Sequence (2 items, a Scheduled Protocol Code
                    Sequence nested in each)
  0051        45    third private group: creator, values as in 0019
  0088, 2050, 5200  one each; the Shared Functional Groups Sequence nests
                    three levels deep
  7FE0         1    the pixel data

Most values are the same in every file of an examination; the instance's
own (SOP Instance UID, times, slice location, window, a private counter)
follow the file's index. Every text is ASCII.
"""
import pydicom
from pydicom.dataset import Dataset
from pydicom.sequence import Sequence

PUBLIC_0008 = [
    ("SpecificCharacterSet", "CS", "ISO_IR 100"),
    ("ImageType", "CS", ["ORIGINAL", "PRIMARY", "M", "ND", "NORM"]),
    ("InstanceCreationDate", "DA", "20240311"),
    ("InstanceCreationTime", "TM", "101512.250000"),
    ("StudyDate", "DA", "20240311"),
    ("SeriesDate", "DA", "20240311"),
    ("AcquisitionDate", "DA", "20240311"),
    ("ContentDate", "DA", "20240311"),
    ("StudyTime", "TM", "100214.120000"),
    ("SeriesTime", "TM", "101422.870000"),
    ("AccessionNumber", "SH", "A2024031101"),
    ("Manufacturer", "LO", "Maker Medical Systems"),
    ("InstitutionName", "LO", "University Hospital Imaging Centre"),
    ("InstitutionAddress", "ST", "Hospital Road 12, 10115 City, Country"),
    ("ReferringPhysicianName", "PN", "Doe^Jane^^Dr."),
    ("StationName", "SH", "MRC40521"),
    ("StudyDescription", "LO", "Knee^Routine"),
    ("ProcedureCodeSequence", "SQ", None),
    ("SeriesDescription", "LO", "t2_me2d_sag_multi-echo"),
    ("InstitutionalDepartmentName", "LO", "Radiology"),
    ("PerformingPhysicianName", "PN", "Roe^Richard"),
    ("OperatorsName", "PN", ["Tech^One", "Tech^Two"]),
    ("ManufacturerModelName", "LO", "Model 3T"),
    ("ReferencedImageSequence", "SQ", None),
    ("AnatomicRegionSequence", "SQ", None),
    ("NameOfPhysiciansReadingStudy", "PN", "Reader^Rita"),
    ("AdmittingDiagnosesDescription", "LO", "knee pain, suspected cartilage lesion"),
    ("DerivationDescription", "ST", ""),
    ("IrradiationEventUID", "UI", "1.2.826.0.1.3680043.2.1125.31.7"),
    ("TimezoneOffsetFromUTC", "SH", "+0100"),
    ("QueryRetrieveLevel", "CS", ""),
    ("RetrieveAETitle", "AE", "PACS01"),
    ("InstanceCoercionDateTime", "DT", "20240311101512.250000"),
    ("PixelPresentation", "CS", "MONOCHROME"),
    ("VolumetricProperties", "CS", "VOLUME"),
    ("VolumeBasedCalculationTechnique", "CS", "NONE"),
    ("ComplexImageComponent", "CS", "MAGNITUDE"),
    ("AcquisitionContrast", "CS", "T2"),
]
PUBLIC_0010 = [
    ("PatientID", "LO", "PAT-000123"),
    ("IssuerOfPatientID", "LO", "HOSP"),
    ("PatientBirthDate", "DA", "19700101"),
    ("PatientSex", "CS", "F"),
    ("OtherPatientIDs", "LO", ["X-1", "Y-22"]),
    ("PatientAge", "AS", "054Y"),
    ("PatientSize", "DS", "1.68"),
    ("PatientWeight", "DS", "63.5"),
    ("PatientAddress", "LO", "Street 1"),
    ("EthnicGroup", "SH", ""),
    ("AdditionalPatientHistory", "LT", "Pain in the left knee since 2019. " * 8),
    ("PatientComments", "LT", "No implants.\r\nClaustrophobia: none."),
]
PUBLIC_0018 = [
    ("ScanningSequence", "CS", "SE"),
    ("SequenceVariant", "CS", ["SK", "SP", "OSP"]),
    ("ScanOptions", "CS", ["SAT1", "PFP"]),
    ("MRAcquisitionType", "CS", "2D"),
    ("SequenceName", "SH", "*se2d8"),
    ("AngioFlag", "CS", "N"),
    ("RepetitionTime", "DS", "1600"),
    ("InversionTime", "DS", ""),
    ("NumberOfAverages", "DS", "1"),
    ("ImagingFrequency", "DS", "123.251958"),
    ("ImagedNucleus", "SH", "1H"),
    ("EchoNumbers", "IS", "1"),
    ("MagneticFieldStrength", "DS", "3"),
    ("NumberOfPhaseEncodingSteps", "IS", "192"),
    ("EchoTrainLength", "IS", "8"),
    ("PercentSampling", "DS", "100"),
    ("PercentPhaseFieldOfView", "DS", "100"),
    ("PixelBandwidth", "DS", "230"),
    ("DeviceSerialNumber", "LO", "40521"),
    ("SoftwareVersions", "LO", ["syngo MR E11", "build 4711"]),
    ("ProtocolName", "LO", "t2_me2d_sag_multi-echo"),
    ("TransmitCoilName", "SH", "Body"),
    ("AcquisitionMatrix", "US", [0, 256, 192, 0]),
    ("InPlanePhaseEncodingDirection", "CS", "ROW"),
    ("FlipAngle", "DS", "180"),
    ("VariableFlipAngleFlag", "CS", "N"),
    ("SAR", "DS", "1.83546"),
    ("dBdt", "DS", "0"),
    ("PatientPosition", "CS", "FFS"),
    ("ReceiveCoilName", "SH", "Tx/Rx_Knee_15"),
    ("ContrastBolusAgent", "LO", ""),
    ("BodyPartExamined", "CS", "KNEE"),
    ("TriggerTime", "DS", "0"),
    ("NominalInterval", "IS", "0"),
    ("HeartRate", "IS", "0"),
    ("CardiacNumberOfImages", "IS", "0"),
    ("TriggerWindow", "IS", "0"),
    ("ReconstructionDiameter", "DS", "160"),
    ("DistanceSourceToDetector", "DS", ""),
    ("ContrastBolusRoute", "LO", ""),
    ("DateOfLastCalibration", "DA", ["20240301", "20240101"]),
    ("TimeOfLastCalibration", "TM", ["073000", "071500.5"]),
    ("PulseSequenceName", "SH", "se_mc"),
    ("EchoPulseSequence", "CS", "SPIN"),
    ("MultipleSpinEcho", "CS", "YES"),
    ("MultiPlanarExcitation", "CS", "NO"),
    ("PhaseContrast", "CS", "NO"),
    ("TimeOfFlightContrast", "CS", "NO"),
    ("SteadyStatePulseSequence", "CS", "NONE"),
    ("EchoPlanarPulseSequence", "CS", "NO"),
    ("SaturationRecovery", "CS", "NO"),
    ("SpectrallySelectedSuppression", "CS", "FAT"),
    ("OversamplingPhase", "CS", "NONE"),
    ("GeometryOfKSpaceTraversal", "CS", "RECTILINEAR"),
    ("RectilinearPhaseEncodeReordering", "CS", "LINEAR"),
    ("SegmentedKSpaceTraversal", "CS", "SINGLE"),
    ("CoverageOfKSpace", "CS", "FULL"),
    ("NumberOfKSpaceTrajectories", "US", 1),
    ("ReceiveCoilManufacturerName", "LO", "Coil Works"),
    ("ReceiveCoilType", "CS", "MULTICOIL"),
    ("QuadratureReceiveCoil", "CS", "NO"),
    ("MRAcquisitionFrequencyEncodingSteps", "US", 256),
]
PUBLIC_0020 = [
    ("StudyID", "SH", "1"),
    ("SeriesNumber", "IS", "4"),
    ("AcquisitionNumber", "IS", "1"),
    ("FrameOfReferenceUID", "UI", "1.2.826.0.1.3680043.2.1125.8"),
    ("PositionReferenceIndicator", "LO", ""),
    ("ImagesInAcquisition", "IS", "192"),
    ("ImageComments", "LT", "Echo train of eight"),
    ("Laterality", "CS", "L"),
    ("ImageLaterality", "CS", "L"),
    ("TemporalPositionIdentifier", "IS", "1"),
    ("NumberOfTemporalPositions", "IS", "1"),
    ("SynchronizationFrameOfReferenceUID", "UI", "1.2.826.0.1.3680043.2.1125.9"),
    ("PatientOrientation", "CS", ["A", "F"]),
    ("StackID", "SH", "1"),
    ("InStackPositionNumber", "UL", 1),
    ("DimensionOrganizationType", "CS", "3D"),
    ("PhotometricInterpretation", "CS", "MONOCHROME2"),
    ("LossyImageCompression", "CS", "00"),
]
PUBLIC_0028 = [
    ("PixelAspectRatio", "IS", ["1", "1"]),
    ("SmallestImagePixelValue", "US", 0),
    ("LargestImagePixelValue", "US", 4095),
    ("WindowCenterWidthExplanation", "LO", ["Algo1", "Algo2"]),
    ("RescaleSlope", "DS", "1"),
    ("RescaleType", "LO", "US"),
    ("PixelPaddingValue", "US", 0),
    ("LossyImageCompressionRatio", "DS", ""),
    ("PresentationLUTShape", "CS", "IDENTITY"),
    ("PixelIntensityRelationship", "CS", "LIN"),
    ("PixelIntensityRelationshipSign", "SS", 1),
    ("ImageProcessingApplied", "LO", "NORM"),
    ("PaletteColorLookupTableUID", "UI", ""),
    ("LUTExplanation", "LO", "linear"),
]
PUBLIC_0032 = [
    ("RequestingPhysician", "PN", "Doe^Jane"),
    ("RequestingService", "LO", "Orthopaedics"),
    ("RequestedProcedureDescription", "LO", "MR knee left"),
    ("RequestedContrastAgent", "LO", ""),
    ("StudyComments", "LT", ""),
    ("ReasonForStudy", "LO", "cartilage"),
]
PUBLIC_0040 = [
    ("ScheduledProcedureStepStartDate", "DA", "20240311"),
    ("ScheduledProcedureStepStartTime", "TM", "100000"),
    ("ScheduledPerformingPhysicianName", "PN", ""),
    ("ScheduledProcedureStepDescription", "LO", "MR knee"),
    ("ScheduledStationAETitle", "AE", "MRC40521"),
    ("PerformedStationAETitle", "AE", "MRC40521"),
    ("PerformedStationName", "SH", "MRC40521"),
    ("PerformedLocation", "SH", "MR 2"),
    ("PerformedProcedureStepStartDate", "DA", "20240311"),
    ("PerformedProcedureStepStartTime", "TM", "100214.1"),
    ("PerformedProcedureStepEndDate", "DA", "20240311"),
    ("PerformedProcedureStepEndTime", "TM", "103000"),
    ("PerformedProcedureStepID", "SH", "PPS-771"),
    ("PerformedProcedureStepDescription", "LO", "Knee^Routine"),
    ("PerformedProcedureTypeDescription", "LO", ""),
    ("CommentsOnThePerformedProcedureStep", "ST", "no incidents"),
    ("RequestAttributesSequence", "SQ", None),
    ("RequestedProcedureID", "SH", "RP-1"),
    ("ReasonForTheRequestedProcedure", "LO", "pain"),
    ("RequestedProcedurePriority", "SH", "ROUTINE"),
]
PUBLIC_OTHER = [
    ("StorageMediaFileSetUID", "UI", "1.2.826.0.1.3680043.2.1125.10"),
    ("PresentationIntentType", "CS", "FOR PROCESSING"),
    ("SharedFunctionalGroupsSequence", "SQ", None),
]

# Values of the private groups, cycled by VR.
PRIVATE_VRS = ["LO", "SH", "DS", "IS", "SS", "US", "SL", "UL", "FL", "FD", "CS", "LO"]


def code_item(value, scheme, meaning):
    item = Dataset()
    item.CodeValue = value
    item.CodingSchemeDesignator = scheme
    item.CodeMeaning = meaning
    return item


def sequence_for(keyword, index):
    if keyword == "ReferencedImageSequence":
        items = []
        for k in range(3):
            item = Dataset()
            item.ReferencedSOPClassUID = "1.2.840.10008.5.1.4.1.1.4"
            item.ReferencedSOPInstanceUID = "1.2.826.0.1.3680043.2.1125.11.%d" % k
            items.append(item)
        return Sequence(items)
    if keyword == "ProcedureCodeSequence":
        item = code_item("MRKNEE", "L", "MR knee")
        item.PurposeOfReferenceCodeSequence = Sequence([code_item("121311", "DCM", "Localizer")])
        item.PurposeOfReferenceCodeSequence[0].ContextGroupExtensionFlag = "N"
        return Sequence([item])
    if keyword == "AnatomicRegionSequence":
        return Sequence([code_item("T-D8300", "SRT", "Knee")])
    if keyword == "RequestAttributesSequence":
        items = []
        for k in range(2):
            item = Dataset()
            item.RequestedProcedureID = "RP-%d" % k
            item.ScheduledProcedureStepID = "SPS-%d" % k
            item.ScheduledProtocolCodeSequence = Sequence([code_item("P%d" % k, "L", "knee %d" % k)])
            items.append(item)
        return Sequence(items)
    if keyword == "SharedFunctionalGroupsSequence":
        timing = Dataset()
        timing.RepetitionTime = 1600
        timing.FlipAngle = 180
        timing.EchoTrainLength = 8
        timing.OperatingModeSequence = Sequence([Dataset()])
        timing.OperatingModeSequence[0].OperatingModeType = "GRADIENT"
        timing.OperatingModeSequence[0].OperatingMode = "IEC_NORMAL"
        group = Dataset()
        group.MRTimingAndRelatedParametersSequence = Sequence([timing])
        return Sequence([group])
    raise KeyError(keyword)


def private_value(vr, group, element, index, shared):
    seed = group * 7 + element * 13 + (0 if shared else index)
    if vr in ("LO", "SH", "CS"):
        return "V%s_%04X_%d" % (vr, element, seed % 97)
    if vr == "DS":
        return "%.4f" % ((seed % 1000) / 7.0)
    if vr == "IS":
        return str(seed % 5000 - 100)
    if vr == "SS":
        return -(seed % 300)
    if vr == "US":
        return seed % 60000
    if vr == "SL":
        return -(seed * 1001) % 1000000
    if vr == "UL":
        return seed * 1001 % 4000000000
    if vr == "FL":
        return (seed % 400) / 8.0 + 0.1
    if vr == "FD":
        return (seed % 800) / 3.0
    raise KeyError(vr)


def add_private(ds, group, creator, block, count, index, extra=None):
    """count elements under creator at block (0xgg10..), VRs cycled."""
    owner = ds.private_block(group, creator, create=True)
    # The block's byte: the creator sits at (group, 00bb).
    for k in range(count):
        vr = PRIVATE_VRS[k % len(PRIVATE_VRS)]
        shared = k % 5 != 0
        owner.add_new(k + 1, vr, private_value(vr, group, block * 256 + k, index, shared))
    for offset, vr, value in extra or []:
        owner.add_new(offset, vr, value)


def add_public(ds, table, index):
    for keyword, vr, value in table:
        if pydicom.datadict.tag_for_keyword(keyword) is None:
            raise KeyError(keyword)
        if keyword in ds:
            continue
        if vr == "SQ":
            setattr(ds, keyword, sequence_for(keyword, index))
            continue
        setattr(ds, keyword, value)
        if ds[keyword].VR != vr and ds[keyword].VR in ("US or SS", "OB or OW"):
            ds[keyword].VR = vr


def add(ds, index):
    """Adds the scanner's header to the data set ds of the index-th file."""
    add_public(ds, PUBLIC_0008, index)
    ds.AcquisitionTime = "1015%02d.%06d" % (index % 60, 2500 * index)
    ds.ContentTime = "1016%02d.%06d" % (index % 60, 1250 * index)
    add_public(ds, PUBLIC_0010, index)
    add_public(ds, PUBLIC_0018, index)
    ds.SliceLocation = "%.8f" % (-12.5 + 3.5 * index)
    add_public(ds, PUBLIC_0020, index)
    ds.WindowCenter = ["%d" % (500 + index), "1024"]
    ds.WindowWidth = ["%d" % (1200 + 3 * index), "2048"]
    add_public(ds, PUBLIC_0028, index)
    add_public(ds, PUBLIC_0032, index)
    add_public(ds, PUBLIC_0040, index)
    add_public(ds, PUBLIC_OTHER, index)
    add_private(ds, 0x0019, "MAKER MR HEADER", 0x10, 34, index,
                [(0x40, "OB", bytes(range(256)) * 2),
                 (0x41, "LO", ["first", "second", "third"])])
    add_private(ds, 0x0021, "MAKER MR HEADER", 0x10, 18, index,
                [(0x30, "FD", [0.5, -1.25, 3.0e-7, 12345.678])])
    add_private(ds, 0x0021, "MAKER SERIES INFO", 0x11, 19, index)
    protocol = "".join("sProtocol.asList[%d].lValue\t = %d\n" % (k, k * 37 % 1000)
                       for k in range(420))
    add_private(ds, 0x0029, "MAKER CSA HEADER", 0x10, 18, index,
                [(0x20, "LT", protocol[:10200]),
                 (0x21, "UT", "long text " * 300),
                 (0x22, "OB", bytes((k * 31 + index) % 256 for k in range(8192))),
                 (0x23, "SH", "count %d" % index),
                 (0x24, "LO", "NUL\x00padded\x00"),
                 (0x25, "SH", "  both sides ")])
    add_private(ds, 0x0051, "MAKER MR HEADER", 0x10, 44, index)

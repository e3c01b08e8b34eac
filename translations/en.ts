<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>AcknowledgementDialog</name>
    <message>
        <source>Acknowledging Usage of Tivore</source>
        <translation>Acknowledging Usage of Tivore</translation>
    </message>
    <message>
        <source>English</source>
        <comment>ACK_LANG</comment>
        <translation>English</translation>
    </message>
    <message>
        <source>German</source>
        <comment>ACK_LANG</comment>
        <translation>German</translation>
    </message>
    <message>
        <source>French</source>
        <comment>ACK_LANG</comment>
        <translation>French</translation>
    </message>
    <message>
        <source>Acknowledge having used Tivore for your study in a</source>
        <translation>Acknowledge having used Tivore for your study in a</translation>
    </message>
    <message>
        <source>publication by including a remark analogous to the following.</source>
        <translation>publication by including a remark analogous to the following.</translation>
    </message>
    <message>
        <source>language unavailable</source>
        <translation>language unavailable</translation>
    </message>
</context>
<context>
    <name>BitPlaneRasterizerObject</name>
    <message>
        <source>bit code</source>
        <translation>bit code</translation>
    </message>
</context>
<context>
    <name>DicomReasons</name>
    <message>
        <source>cannot be opened</source>
        <translation>cannot be opened</translation>
    </message>
    <message>
        <source>is empty</source>
        <translation>is empty</translation>
    </message>
    <message>
        <source>cannot be read</source>
        <translation>cannot be read</translation>
    </message>
    <message>
        <source>an element header runs past its end at byte %1</source>
        <translation>an element header runs past its end at byte %1</translation>
    </message>
    <message>
        <source>element %1 claims %2 bytes where %3 remain (truncated or damaged file)</source>
        <translation>element %1 claims %2 bytes where %3 remain (truncated or damaged file)</translation>
    </message>
    <message>
        <source>a sequence has no end (truncated file)</source>
        <translation>a sequence has no end (truncated file)</translation>
    </message>
    <message>
        <source>unexpected element %1 in a sequence</source>
        <translation>unexpected element %1 in a sequence</translation>
    </message>
    <message>
        <source>a fragment of undefined length</source>
        <translation>a fragment of undefined length</translation>
    </message>
    <message>
        <source>sequences nested more than 64 deep</source>
        <translation>sequences nested more than 64 deep</translation>
    </message>
    <message>
        <source>stray item %1 at byte %2</source>
        <translation>stray item %1 at byte %2</translation>
    </message>
    <message>
        <source>an item has no end (truncated file)</source>
        <translation>an item has no end (truncated file)</translation>
    </message>
    <message>
        <source>meta element %1 of undefined length</source>
        <translation>meta element %1 of undefined length</translation>
    </message>
    <message>
        <source>is truncated: its pixel data hold %1 of the %2 bytes its size needs</source>
        <translation>is truncated: its pixel data hold %1 of the %2 bytes its size needs</translation>
    </message>
    <message>
        <source>its %1 bytes of compressed pixel data cannot hold %2 decoded bytes</source>
        <translation>its %1 bytes of compressed pixel data cannot hold %2 decoded bytes</translation>
    </message>
    <message>
        <source>Bits Allocated %1 is not read</source>
        <translation>Bits Allocated %1 is not read</translation>
    </message>
    <message>
        <source>is too large (its image size does not fit in 64 bits)</source>
        <translation>is too large (its image size does not fit in 64 bits)</translation>
    </message>
    <message>
        <source>its meta group cannot be read</source>
        <translation>its meta group cannot be read</translation>
    </message>
    <message>
        <source>its deflated data set is damaged</source>
        <translation>its deflated data set is damaged</translation>
    </message>
    <message>
        <source>its deflated data set is cut short</source>
        <translation>its deflated data set is cut short</translation>
    </message>
    <message>
        <source>its deflated data set inflates to more than the %1 bytes its header and image size allow</source>
        <translation>its deflated data set inflates to more than the %1 bytes its header and image size allow</translation>
    </message>
    <message>
        <source>not a readable DICOM file</source>
        <translation>not a readable DICOM file</translation>
    </message>
    <message>
        <source>not a readable DICOM image</source>
        <translation>not a readable DICOM image</translation>
    </message>
    <message>
        <source>Number of Frames &quot;%1&quot; is not a number</source>
        <translation>Number of Frames &quot;%1&quot; is not a number</translation>
    </message>
    <message>
        <source>has no pixels (columns, rows or frames 0)</source>
        <translation>has no pixels (columns, rows or frames 0)</translation>
    </message>
    <message>
        <source>Number of Frames differs from the frames of its pixel data</source>
        <translation>Number of Frames differs from the frames of its pixel data</translation>
    </message>
    <message>
        <source>%1 samples per pixel are not read</source>
        <translation>%1 samples per pixel are not read</translation>
    </message>
    <message>
        <source>pixel type %1 is not read</source>
        <translation>pixel type %1 is not read</translation>
    </message>
    <message>
        <source>differs from the first file in its columns (%1 instead of %2)</source>
        <translation>differs from the first file in its columns (%1 instead of %2)</translation>
    </message>
    <message>
        <source>differs from the first file in its rows (%1 instead of %2)</source>
        <translation>differs from the first file in its rows (%1 instead of %2)</translation>
    </message>
    <message>
        <source>differs from the first file in its frames (%1 instead of %2)</source>
        <translation>differs from the first file in its frames (%1 instead of %2)</translation>
    </message>
    <message>
        <source>differs from the first file in its bits allocated (%1 instead of %2)</source>
        <translation>differs from the first file in its bits allocated (%1 instead of %2)</translation>
    </message>
    <message>
        <source>differs from the first file in its samples (%1 instead of %2)</source>
        <translation>differs from the first file in its samples (%1 instead of %2)</translation>
    </message>
    <message>
        <source>is too large (2^32 voxels or more)</source>
        <translation>is too large (2^32 voxels or more)</translation>
    </message>
    <message>
        <source>decodes to %1 bytes instead of %2</source>
        <translation>decodes to %1 bytes instead of %2</translation>
    </message>
    <message>
        <source>has no pixel data</source>
        <translation>has no pixel data</translation>
    </message>
    <message>
        <source>holds less pixel data than its size needs</source>
        <translation>holds less pixel data than its size needs</translation>
    </message>
    <message>
        <source>no memory for its pixel data</source>
        <translation>no memory for its pixel data</translation>
    </message>
    <message>
        <source>pixel data cannot be decoded</source>
        <translation>pixel data cannot be decoded</translation>
    </message>
    <message>
        <source>cannot be read (%1)</source>
        <translation>cannot be read (%1)</translation>
    </message>
    <message>
        <source>the DICOM reader stopped on it (damaged file)</source>
        <translation>the DICOM reader stopped on it (damaged file)</translation>
    </message>
    <message>
        <source>unreadable reply of the DICOM reader</source>
        <translation>unreadable reply of the DICOM reader</translation>
    </message>
    <message>
        <source>the DICOM reader was ended by signal %1 each time it read it</source>
        <translation>the DICOM reader was ended by signal %1 each time it read it</translation>
    </message>
    <message>
        <source>the DICOM reader did not finish it within %1 s, twice</source>
        <translation>the DICOM reader did not finish it within %1 s, twice</translation>
    </message>
    <message>
        <source>the DICOM reader gave %1 x %2 x %3 where the file&apos;s header holds %4 x %5 x %6 (broken reply)</source>
        <translation>the DICOM reader gave %1 x %2 x %3 where the file&apos;s header holds %4 x %5 x %6 (broken reply)</translation>
    </message>
    <message>
        <source>differs in size or pixel type from the first file</source>
        <translation>differs in size or pixel type from the first file</translation>
    </message>
    <message>
        <source>no memory for the volume</source>
        <translation>no memory for the volume</translation>
    </message>
    <message>
        <source>its pixel data could not be taken from the DICOM reader</source>
        <translation>its pixel data could not be taken from the DICOM reader</translation>
    </message>
    <message>
        <source>the volume would hold 2^32 voxels or more</source>
        <translation>the volume would hold 2^32 voxels or more</translation>
    </message>
    <message>
        <source>gave up after %1 s without a file read (the time a folder&apos;s scan or load may go without one)</source>
        <translation>gave up after %1 s without a file read (the time a folder&apos;s scan or load may go without one)</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>not read</source>
        <translation>not read</translation>
    </message>
    <message>
        <source>a file is not a readable DICOM file of the scan</source>
        <translation>a file is not a readable DICOM file of the scan</translation>
    </message>
    <message>
        <source>the folder holds no series #%1</source>
        <translation>the folder holds no series #%1</translation>
    </message>
    <message>
        <source>not a folder: %1</source>
        <translation>not a folder: %1</translation>
    </message>
    <message>
        <source>%1 cannot be listed: %2</source>
        <translation>%1 cannot be listed: %2</translation>
    </message>
    <message>
        <source>en_US</source>
        <comment>the locale whose way of writing numbers messages follow</comment>
        <translation>en_US</translation>
    </message>
    <message>
        <source>the DICOM reader gave %1 bits allocated where the file&apos;s header holds %2 (broken reply)</source>
        <translation>the DICOM reader gave %1 bits allocated where the file&apos;s header holds %2 (broken reply)</translation>
    </message>
    <message>
        <source>its %1 bytes of voxels do not fit the %2 bytes the DICOM reader may write them to</source>
        <translation>its %1 bytes of voxels do not fit the %2 bytes the DICOM reader may write them to</translation>
    </message>
    <message>
        <source>the DICOM reader could not be started: %1</source>
        <translation>the DICOM reader could not be started: %1</translation>
    </message>
    <message>
        <source>not a DICOM file: it has no DICM marker and begins with %1, no element of a data set</source>
        <translation>not a DICOM file: it has no DICM marker and begins with %1, no element of a data set</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>a save into %1 was cut off while it replaced its files (it left %2 behind): the folder may hold parts of two series</source>
        <translation>a save into %1 was cut off while it replaced its files (it left %2 behind): the folder may hold parts of two series</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <comment>a file and why it is refused</comment>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>the DICOM library could not read it</source>
        <translation>the DICOM library could not read it</translation>
    </message>
    <message>
        <source>the DICOM library could not decode its image</source>
        <translation>the DICOM library could not decode its image</translation>
    </message>
    <message>
        <source>its properties could not be set</source>
        <translation>its properties could not be set</translation>
    </message>
    <message>
        <source>its values with the rescale intercept %1 do not fit any voxel type that is read</source>
        <translation>its values with the rescale intercept %1 do not fit any voxel type that is read</translation>
    </message>
    <message>
        <source>its compressed pixel data are damaged</source>
        <translation>its compressed pixel data are damaged</translation>
    </message>
    <message>
        <source>images of 1 bit per pixel are not read</source>
        <translation>images of 1 bit per pixel are not read</translation>
    </message>
</context>
<context>
    <name>DistributionCorrectingSliceEdgePointExtractor</name>
    <message>
        <source>distribution corrected edge points in %1</source>
        <translation>distribution corrected edge points in %1</translation>
    </message>
</context>
<context>
    <name>EdgePointExtractor</name>
    <message>
        <source>edge points in %1</source>
        <translation>edge points in %1</translation>
    </message>
</context>
<context>
    <name>GraphicsObject</name>
    <message>
        <source>some graphics object</source>
        <translation>some graphics object</translation>
    </message>
</context>
<context>
    <name>Help</name>
    <message>
        <source>There is no help page for this topic.</source>
        <translation>There is no help page for this topic.</translation>
    </message>
    <message>
        <source>The help page for this topic cannot be displayed.</source>
        <translation>The help page for this topic cannot be displayed.</translation>
    </message>
</context>
<context>
    <name>HelpViewer</name>
    <message>
        <source>Help - %1</source>
        <translation>Help - %1</translation>
    </message>
</context>
<context>
    <name>ImageComposition</name>
    <message>
        <source>(hidden)</source>
        <translation>(hidden)</translation>
    </message>
    <message>
        <source>Point</source>
        <translation>Point</translation>
    </message>
    <message>
        <source>Point and adjacent</source>
        <translation>Point and adjacent</translation>
    </message>
    <message>
        <source>Slice</source>
        <translation>Slice</translation>
    </message>
    <message>
        <source>Slice and adjacent</source>
        <translation>Slice and adjacent</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>Volume behind</source>
        <translation>Volume behind</translation>
    </message>
    <message>
        <source>Volume before</source>
        <translation>Volume before</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>(hide)</source>
        <translation>(hide)</translation>
    </message>
    <message>
        <source>Only edge point sets can be analyzed.</source>
        <translation>Only edge point sets can be analyzed.</translation>
    </message>
    <message>
        <source>Sobel</source>
        <translation>Sobel</translation>
    </message>
    <message>
        <source>[none]</source>
        <translation>[none]</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Color</translation>
    </message>
    <message>
        <source>Opacity [%]</source>
        <translation>Opacity [%]</translation>
    </message>
    <message>
        <source>Analyze</source>
        <translation>Analyze</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Display Scope</source>
        <translation>Display Scope</translation>
    </message>
    <message>
        <source>Display Mode</source>
        <translation>Display Mode</translation>
    </message>
    <message>
        <source>Input Filter</source>
        <translation>Input Filter</translation>
    </message>
</context>
<context>
    <name>ImageManager</name>
    <message>
        <source>File Name</source>
        <translation>File Name</translation>
    </message>
    <message>
        <source>Loading images ...</source>
        <translation>Loading images ...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>There was no appropriate unserializer.</source>
        <translation>There was no appropriate unserializer.</translation>
    </message>
    <message numerus="yes">
        <source>The following unserializer(s) assured their capability to unserialize this file, but they failed to do so: %1</source>
        <translation>
            <numerusform>The following unserializer assured its capability to unserialize this file, but it failed to do so: %1</numerusform>
            <numerusform>The following unserializers assured their capability to unserialize this file, but they failed to do so: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>No image can be loaded due to no unserializer being installed.</source>
        <translation>No image can be loaded due to no unserializer being installed.</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>all supported files (%1)</source>
        <translation>all supported files (%1)</translation>
    </message>
    <message>
        <source>all files (*)</source>
        <translation>all files (*)</translation>
    </message>
    <message>
        <source>Load images</source>
        <translation>Load images</translation>
    </message>
    <message>
        <source>%1 (reason: %2)</source>
        <translation>%1 (reason: %2)</translation>
    </message>
    <message numerus="yes">
        <source>%n image(s) have been loaded.</source>
        <translation>
            <numerusform>%n image has been loaded.</numerusform>
            <numerusform>%n images have been loaded.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n image(s) have been successfully loaded, </source>
        <translation>
            <numerusform>%n image has been successfully loaded, </numerusform>
            <numerusform>%n images have been successfully loaded, </numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>whereas with the following %n image(s), errors occured while attempting to load them:</source>
        <translation>
            <numerusform>whereas with the following image, errors occurred while attempting to load it:</numerusform>
            <numerusform>whereas with the following %n images, errors occurred while attempting to load them:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Errors occured while attempting to load the following %n image(s):</source>
        <translation>
            <numerusform>Errors occurred while attempting to load the following image:</numerusform>
            <numerusform>Errors occurred while attempting to load the following %n images:</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 (*.%2)</source>
        <translation>%1 (*.%2)</translation>
    </message>
    <message>
        <source>The image cannot be saved for there is no serializer installed to handle this type of image.</source>
        <translation>The image cannot be saved for there is no serializer installed to handle this type of image.</translation>
    </message>
    <message>
        <source>Save Image as</source>
        <translation>Save Image as</translation>
    </message>
    <message>
        <source>The selected file could not be opened for writing.</source>
        <translation>The selected file could not be opened for writing.</translation>
    </message>
    <message>
        <source>The image could not be saved to</source>
        <translation>The image could not be saved to</translation>
    </message>
    <message>
        <source>You can retry saving to this file, give a different file name, or abort saving the image.</source>
        <translation>You can retry saving to this file, give a different file name, or abort saving the image.</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Different File</source>
        <translation>Different File</translation>
    </message>
    <message>
        <source>Select Series</source>
        <translation>Select Series</translation>
    </message>
    <message>
        <source>Select Echo Time</source>
        <translation>Select Echo Time</translation>
    </message>
    <message>
        <source>Select the echo time to be loaded.</source>
        <translation>Select the echo time to be loaded.</translation>
    </message>
    <message>
        <source>Select Slice Distance Algorithm</source>
        <translation>Select Slice Distance Algorithm</translation>
    </message>
    <message>
        <source>There are several ways to determine the slice distance of the Dicom series. Select on which algorithm&apos;s result to rely.</source>
        <translation>There are several ways to determine the slice distance of the Dicom series. Select on which algorithm&apos;s result to rely.</translation>
    </message>
    <message>
        <source>Slice Location based algorithm; result: %1 mm</source>
        <translation>Slice Location based algorithm; result: %1 mm</translation>
    </message>
    <message>
        <source>GDCM internal algorithm; result: %1 mm</source>
        <translation>GDCM internal algorithm; result: %1 mm</translation>
    </message>
    <message>
        <source>Image Position (Patient) based algorithm; result: %1 mm</source>
        <translation>Image Position (Patient) based algorithm; result: %1 mm</translation>
    </message>
    <message>
        <source>%1 (tE = %2 ms)</source>
        <translation>%1 (tE = %2 ms)</translation>
    </message>
    <message>
        <source>The series could not be loaded.</source>
        <translation>The series could not be loaded.</translation>
    </message>
    <message>
        <source>An unidentified error occured, most likely during a call to the GDCM library.</source>
        <translation>An unidentified error occured, most likely during a call to the GDCM library.</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1 has no usable Image Position (Patient): its slice cannot be placed.</source>
        <translation>%1 has no usable Image Position (Patient): its slice cannot be placed.</translation>
    </message>
    <message>
        <source>%1 and %2 lie at the same position, %3 mm along the slice normal.</source>
        <translation>%1 and %2 lie at the same position, %3 mm along the slice normal.</translation>
    </message>
    <message>
        <source>No file lies at %1 mm along the slice normal (between %2 and %3): the slices would have a gap.</source>
        <translation>No file lies at %1 mm along the slice normal (between %2 and %3): the slices would have a gap.</translation>
    </message>
    <message>
        <source>%1 and %2 lie %3 mm apart along the slice normal, the other slices %4 mm: the slices are not evenly spaced.</source>
        <translation>%1 and %2 lie %3 mm apart along the slice normal, the other slices %4 mm: the slices are not evenly spaced.</translation>
    </message>
    <message>
        <source>it could not be read</source>
        <translation>it could not be read</translation>
    </message>
    <message>
        <source>a fragment whose name could not be read</source>
        <translation>a fragment whose name could not be read</translation>
    </message>
    <message>
        <source>the fragment “%1”</source>
        <translation>the fragment “%1”</translation>
    </message>
    <message>
        <source>a contour whose name could not be read</source>
        <translation>a contour whose name could not be read</translation>
    </message>
    <message>
        <source>the contour “%1”</source>
        <translation>the contour “%1”</translation>
    </message>
    <message numerus="yes">
        <source>%n segment(s) of the fragments that were kept</source>
        <translation>
            <numerusform>%n segment of the fragments that were kept</numerusform>
            <numerusform>%n segments of the fragments that were kept</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n point(s) of the segments that were kept</source>
        <translation>
            <numerusform>%n point of the segments that were kept</numerusform>
            <numerusform>%n points of the segments that were kept</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n fragment reference(s) of the contours that were kept</source>
        <translation>
            <numerusform>%n fragment reference of the contours that were kept</numerusform>
            <numerusform>%n fragment references of the contours that were kept</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n name(s) that could not be read</source>
        <translation>
            <numerusform>%n name that could not be read</numerusform>
            <numerusform>%n names that could not be read</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n byte(s) that held no part of the contours</source>
        <translation>
            <numerusform>%n byte that held no part of the contours</numerusform>
            <numerusform>%n bytes that held no part of the contours</numerusform>
        </translation>
    </message>
    <message>
        <source>The file ends before its last part does: it may have been cut short.</source>
        <translation>The file ends before its last part does: it may have been cut short.</translation>
    </message>
    <message>
        <source>Dropped:</source>
        <translation>Dropped:</translation>
    </message>
    <message>
        <source>The contour file “%1” is damaged. Everything intact in it has been loaded.</source>
        <translation>The contour file “%1” is damaged. Everything intact in it has been loaded.</translation>
    </message>
    <message>
        <source>The voxel values are stored as 8-bit grey levels of the intensity window (%1 to %2): the values themselves, and any difference beyond the window, are lost.</source>
        <translation>The voxel values are stored as 8-bit grey levels of the intensity window (%1 to %2): the values themselves, and any difference beyond the window, are lost.</translation>
    </message>
    <message numerus="yes">
        <source>Only the first of the %n channels is stored.</source>
        <translation>
            <numerusform>Only the first of the %n channels is stored.</numerusform>
            <numerusform>Only the first of the %n channels is stored.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Only the first of the %n frames is stored.</source>
        <translation>
            <numerusform>Only the first of the %n frames is stored.</numerusform>
            <numerusform>Only the first of the %n frames is stored.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Only the first of the %n slices is stored.</source>
        <translation>
            <numerusform>Only the first of the %n slices is stored.</numerusform>
            <numerusform>Only the first of the %n slices is stored.</numerusform>
        </translation>
    </message>
    <message>
        <source>The voxel size (%1 × %2 × %3 mm) is not stored; it has to be entered again when the file is opened.</source>
        <translation>The voxel size (%1 × %2 × %3 mm) is not stored; it has to be entered again when the file is opened.</translation>
    </message>
    <message>
        <source>The voxel size (%1 × %2 mm) is not stored; the file gives 1 × 1 mm.</source>
        <translation>The voxel size (%1 × %2 mm) is not stored; the file gives 1 × 1 mm.</translation>
    </message>
    <message>
        <source>The format “%1” cannot hold all of this image.</source>
        <translation>The format “%1” cannot hold all of this image.</translation>
    </message>
    <message>
        <source>Save Anyway</source>
        <translation>Save Anyway</translation>
    </message>
    <message>
        <source>The metrics table of these contours is written beside them, to “%1”. A file of that name is there already, and it holds something else.</source>
        <translation>The metrics table of these contours is written beside them, to “%1”. A file of that name is there already, and it holds something else.</translation>
    </message>
    <message>
        <source>Replace that file, or write the table to “%1” instead?</source>
        <translation>Replace that file, or write the table to “%1” instead?</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>Write to “%1”</source>
        <translation>Write to “%1”</translation>
    </message>
    <message>
        <source>No DICOM series could be found in %1.</source>
        <translation>No DICOM series could be found in %1.</translation>
    </message>
    <message>
        <source>None of the DICOM series in %1 could be read.</source>
        <translation>None of the DICOM series in %1 could be read.</translation>
    </message>
    <message>
        <source>Select the series to be loaded.</source>
        <translation>Select the series to be loaded.</translation>
    </message>
    <message>
        <source>(no echo time)</source>
        <translation>(no echo time)</translation>
    </message>
    <message>
        <source>The name “%1” ends in “.%2”, the extension of a format in which this image cannot be saved here.</source>
        <translation>The name “%1” ends in “.%2”, the extension of a format in which this image cannot be saved here.</translation>
    </message>
    <message>
        <source>Choose one of the offered formats, or a name without that extension.</source>
        <translation>Choose one of the offered formats, or a name without that extension.</translation>
    </message>
    <message>
        <source>Only files of this computer can be loaded.</source>
        <translation>Only files of this computer can be loaded.</translation>
    </message>
    <message>
        <source>Loading data&#xa0;…</source>
        <translation>Loading data&#xa0;…</translation>
    </message>
    <message>
        <source>Series %1 of %2</source>
        <translation>Series %1 of %2</translation>
    </message>
    <message>
        <source>Series %1 of %2 (echo time %3 ms)</source>
        <translation>Series %1 of %2 (echo time %3 ms)</translation>
    </message>
    <message>
        <source>no file of the chosen series and echo time is left</source>
        <translation>no file of the chosen series and echo time is left</translation>
    </message>
    <message>
        <source>No file of the series has an Image Position (Patient): its slices could not be placed, and stand in Instance Number order.</source>
        <translation>No file of the series has an Image Position (Patient): its slices could not be placed, and stand in Instance Number order.</translation>
    </message>
    <message>
        <source>none</source>
        <translation>none</translation>
    </message>
    <message>
        <source>%1 lies %2 mm off the line the other slices&apos; positions run along: the slices are not stacked along one line.</source>
        <translation>%1 lies %2 mm off the line the other slices&apos; positions run along: the slices are not stacked along one line.</translation>
    </message>
    <message>
        <source>%1 and %2 differ in Image Orientation (Patient) (%3 and %4): the files of one volume must share one orientation.</source>
        <translation>%1 and %2 differ in Image Orientation (Patient) (%3 and %4): the files of one volume must share one orientation.</translation>
    </message>
    <message>
        <source>The DICOM series %1 was not loaded: its %2 files do not share one orientation.</source>
        <translation>The DICOM series %1 was not loaded: its %2 files do not share one orientation.</translation>
    </message>
    <message>
        <source>%1 lies %2 mm beside the slice normal through %3: the stack is tilted; its slices&apos; positions do not run along the slice normal.</source>
        <translation>%1 lies %2 mm beside the slice normal through %3: the stack is tilted; its slices&apos; positions do not run along the slice normal.</translation>
    </message>
    <message>
        <source>(no description)</source>
        <translation>(no description)</translation>
    </message>
    <message numerus="yes">
        <source>Series %1: %2 (%3 file(s))</source>
        <translation>
            <numerusform>Series %1: %2 (%3 file)</numerusform>
            <numerusform>Series %1: %2 (%3 files)</numerusform>
        </translation>
    </message>
    <message>
        <source>The contours have been saved, but their metrics table could not be written to “%1”.</source>
        <translation>The contours have been saved, but their metrics table could not be written to “%1”.</translation>
    </message>
    <message>
        <source>Series %1: %2</source>
        <translation>Series %1: %2</translation>
    </message>
    <message>
        <source>%1 in %2: %3</source>
        <comment>a series as its row named it, its folder, why it is refused</comment>
        <translation>%1 in %2: %3</translation>
    </message>
    <message numerus="yes">
        <source>%1: %2 (%4 of the series&apos; %3 files are damaged; its slices would have a gap)</source>
        <translation>
            <numerusform>%1: %2 (%4 of the series&apos; %3 files is damaged; its slices would have a gap)</numerusform>
            <numerusform>%1: %2 (%4 of the series&apos; %3 files are damaged; its slices would have a gap)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 file(s) of the folder could not be read:</source>
        <translation>
            <numerusform>%1 file of the folder could not be read:</numerusform>
            <numerusform>%1 files of the folder could not be read:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%2 file(s) in %1 could not be read:</source>
        <translation>
            <numerusform>%2 file in %1 could not be read:</numerusform>
            <numerusform>%2 files in %1 could not be read:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 file(s) of its folder that could not be read may belong to it.</source>
        <translation>
            <numerusform>%1 file of its folder that could not be read may belong to it.</numerusform>
            <numerusform>%1 files of its folder that could not be read may belong to it.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The DICOM series %1 was not loaded: its %2 files share %3 image positions, and they do not split into one volume per echo time.</source>
        <translation>
            <numerusform>The DICOM series %1 was not loaded: its %2 files share %3 image position, and they do not split into one volume per echo time.</numerusform>
            <numerusform>The DICOM series %1 was not loaded: its %2 files share %3 image positions, and they do not split into one volume per echo time.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1; %2</source>
        <comment>a series&apos; patient and description</comment>
        <translation>%1; %2</translation>
    </message>
    <message>
        <source>No DICOM series could be found at this location in the file system.</source>
        <translation>No DICOM series could be found at this location in the file system.</translation>
    </message>
    <message>
        <source>The DICOM files in %1 were not loaded: a save into the folder was cut off.</source>
        <translation>The DICOM files in %1 were not loaded: a save into the folder was cut off.</translation>
    </message>
    <message>
        <source>The DICOM files in %1 could not be scanned.</source>
        <translation>The DICOM files in %1 could not be scanned.</translation>
    </message>
    <message numerus="yes">
        <source>%2 DICOM series in %1 could not be loaded.</source>
        <translation>
            <numerusform>%2 DICOM series in %1 could not be loaded.</numerusform>
            <numerusform>%2 DICOM series in %1 could not be loaded.</numerusform>
        </translation>
    </message>
    <message>
        <source>; </source>
        <comment>between the numbers of an orientation</comment>
        <translation>; </translation>
    </message>
</context>
<context>
    <name>ImagePropertiesDialog</name>
    <message>
        <source>Image Properties</source>
        <translation>Image Properties</translation>
    </message>
    <message>
        <source>Properties of %1</source>
        <translation>Properties of %1</translation>
    </message>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Properties</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>- none -</source>
        <translation>- none -</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>pixmap image</source>
        <translation>pixmap image</translation>
    </message>
    <message>
        <source>Sliced contours</source>
        <translation>Sliced contours</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>Image type:</source>
        <translation>Image type:</translation>
    </message>
    <message>
        <source>Signature:</source>
        <translation>Signature:</translation>
    </message>
    <message>
        <source>Dimensions [mm×mm×mm]:</source>
        <translation>Dimensions [mm×mm×mm]:</translation>
    </message>
    <message>
        <source>%1×%2×%3</source>
        <translation>%1×%2×%3</translation>
    </message>
    <message>
        <source>Dimensions [Pixel×Pixel×Pixel]:</source>
        <translation>Dimensions [Pixel×Pixel×Pixel]:</translation>
    </message>
    <message>
        <source>Spacing [mm×mm×mm]:</source>
        <translation>Spacing [mm×mm×mm]:</translation>
    </message>
    <message>
        <source>Granularity [mm]:</source>
        <translation>Granularity [mm]:</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>Significant z Positions [mm]:</source>
        <translation>Significant z Positions [mm]:</translation>
    </message>
    <message>
        <source>Property</source>
        <translation>Property</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>; </source>
        <comment>between two positions</comment>
        <translation>; </translation>
    </message>
</context>
<context>
    <name>InteractiveDicomUnserializerDialog</name>
    <message>
        <source>Load Dicom series</source>
        <translation>Load Dicom series</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>Patient</source>
        <translation>Patient</translation>
    </message>
    <message>
        <source>Series</source>
        <translation>Series</translation>
    </message>
    <message>
        <source>Add directory ...</source>
        <translation>Add directory ...</translation>
    </message>
    <message>
        <source>Add files ...</source>
        <translation>Add files ...</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Move up</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Move down</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>Unselect</source>
        <translation>Unselect</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>Property</source>
        <translation>Property</translation>
    </message>
    <message>
        <source>Tag</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>*)</source>
        <translation>*)</translation>
    </message>
    <message>
        <source>**)</source>
        <translation>**)</translation>
    </message>
    <message>
        <source>Key: *) number of unique values **) ~ after filtering</source>
        <translation>Key: *) number of unique values **) ~ after filtering</translation>
    </message>
    <message>
        <source>[meta property name]</source>
        <translation>[meta property name]</translation>
    </message>
    <message>
        <source>Axis</source>
        <translation>Axis</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Filters and Axes</source>
        <translation>Filters and Axes</translation>
    </message>
    <message>
        <source>not yet implemented</source>
        <translation>not yet implemented</translation>
    </message>
    <message>
        <source>[patient]</source>
        <translation>[patient]</translation>
    </message>
    <message>
        <source>[series]</source>
        <translation>[series]</translation>
    </message>
    <message>
        <source>Gathering metadata</source>
        <translation>Gathering metadata</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Copies the selection from the properties table to the clipboard</source>
        <translation>Copies the selection from the properties table to the clipboard</translation>
    </message>
    <message>
        <source>Icon View</source>
        <translation>Icon View</translation>
    </message>
    <message>
        <source>Properties Table</source>
        <translation>Properties Table</translation>
    </message>
    <message>
        <source>Image List</source>
        <translation>Image List</translation>
    </message>
    <message>
        <source>:/icons/tivore.png</source>
        <translation>:/icons/tivore.png</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Open Single File ...</source>
        <translation>&amp;Open Single File ...</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>Open &amp;Dicom Series ...</source>
        <translation>Open &amp;Dicom Series ...</translation>
    </message>
    <message>
        <source>Open Dicom Series with Input Filter ...</source>
        <translation>Open Dicom Series with Input Filter ...</translation>
    </message>
    <message>
        <source>Close Image</source>
        <translation>Close Image</translation>
    </message>
    <message>
        <source>&amp;Save as Single File ...</source>
        <translation>&amp;Save as Single File ...</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Save as Dicom Series ...</source>
        <translation>Save as Dicom Series ...</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>New</source>
        <translation>New</translation>
    </message>
    <message>
        <source>New sliced contours</source>
        <translation>New sliced contours</translation>
    </message>
    <message>
        <source>New slice selector</source>
        <translation>New slice selector</translation>
    </message>
    <message>
        <source>Add fragment ...</source>
        <translation>Add fragment ...</translation>
    </message>
    <message>
        <source>Extract Edge Points ...</source>
        <translation>Extract Edge Points ...</translation>
    </message>
    <message>
        <source>Triangulate</source>
        <translation>Triangulate</translation>
    </message>
    <message>
        <source>Align</source>
        <translation>Align</translation>
    </message>
    <message>
        <source>Measure Thickness ...</source>
        <translation>Measure Thickness ...</translation>
    </message>
    <message>
        <source>Color Triangulation</source>
        <translation>Color Triangulation</translation>
    </message>
    <message>
        <source>Rasterize ...</source>
        <translation>Rasterize ...</translation>
    </message>
    <message>
        <source>Mirror ...</source>
        <translation>Mirror ...</translation>
    </message>
    <message>
        <source>Set selector plane ...</source>
        <translation>Set selector plane ...</translation>
    </message>
    <message>
        <source>View</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Show in new view ...</source>
        <translation>Show in new view ...</translation>
    </message>
    <message>
        <source>Show metrics ...</source>
        <translation>Show metrics ...</translation>
    </message>
    <message>
        <source>Show center of mass ...</source>
        <translation>Show center of mass ...</translation>
    </message>
    <message>
        <source>Properties ...</source>
        <translation>Properties ...</translation>
    </message>
    <message>
        <source>Procedures</source>
        <translation>Procedures</translation>
    </message>
    <message>
        <source>Start Segmentation of Patella ...</source>
        <translation>Start Segmentation of Patella ...</translation>
    </message>
    <message>
        <source>Start Segmentation of Femur and Tibia ...</source>
        <translation>Start Segmentation of Femur and Tibia ...</translation>
    </message>
    <message>
        <source>Test Mesh Alignment ...</source>
        <translation>Test Mesh Alignment ...</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Show Online Help</source>
        <translation>Show Online Help</translation>
    </message>
    <message>
        <source>How to Acknowledge ...</source>
        <translation>How to Acknowledge ...</translation>
    </message>
    <message>
        <source>About Tivore ...</source>
        <translation>About Tivore ...</translation>
    </message>
    <message>
        <source>About Qt ...</source>
        <translation>About Qt ...</translation>
    </message>
    <message>
        <source>Open Single File (obsolete) ...</source>
        <translation>Open Single File (obsolete) ...</translation>
    </message>
    <message>
        <source>Show edge point histograms</source>
        <translation>Show edge point histograms</translation>
    </message>
    <message>
        <source>Load Contour of Patella...</source>
        <translation>Load Contour of Patella...</translation>
    </message>
    <message>
        <source>Load Segmentation of Patella ...</source>
        <translation>Load Segmentation of Patella ...</translation>
    </message>
    <message>
        <source>Tivore</source>
        <translation>Tivore</translation>
    </message>
    <message>
        <source>Tissue Volume Reconstruction for cartilage of the knee</source>
        <translation>Tissue Volume Reconstruction for cartilage of the knee</translation>
    </message>
    <message>
        <source>Written by the Tivore developers on the VARO imaging library.</source>
        <translation>Written by the Tivore developers on the VARO imaging library.</translation>
    </message>
    <message>
        <source>compiled using Qt version</source>
        <translation>compiled using Qt version</translation>
    </message>
    <message>
        <source>as of</source>
        <translation>as of</translation>
    </message>
    <message>
        <source>About Tivore</source>
        <translation>About Tivore</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Open a single file</source>
        <translation>Open a single file</translation>
    </message>
    <message>
        <source>Select a directory containing the series.</source>
        <translation>Select a directory containing the series.</translation>
    </message>
    <message>
        <source>Checking directory …</source>
        <translation>Checking directory …</translation>
    </message>
    <message>
        <source>Opening DICOM series …</source>
        <translation>Opening DICOM series …</translation>
    </message>
    <message>
        <source>Select a directory to save the series.</source>
        <translation>Select a directory to save the series.</translation>
    </message>
    <message>
        <source>Save as Dicom series</source>
        <translation>Save as Dicom series</translation>
    </message>
    <message>
        <source>new sliced contours</source>
        <translation>new sliced contours</translation>
    </message>
    <message>
        <source>selected slice from %1</source>
        <translation>selected slice from %1</translation>
    </message>
    <message>
        <source>Enter a name for the new fragment:</source>
        <translation>Enter a name for the new fragment:</translation>
    </message>
    <message>
        <source>Mirror %1</source>
        <translation>Mirror %1</translation>
    </message>
    <message>
        <source>Select the axis to be mirrored. %1 will be mirrored against the (hyper-)plane orthgonal to this axis located at the image&apos;s center with respect to this axis.</source>
        <translation>Select the axis to be mirrored. %1 will be mirrored against the (hyper-)plane orthgonal to this axis located at the image&apos;s center with respect to this axis.</translation>
    </message>
    <message>
        <source>x</source>
        <translation>x</translation>
    </message>
    <message>
        <source>y</source>
        <translation>y</translation>
    </message>
    <message>
        <source>z</source>
        <translation>z</translation>
    </message>
    <message>
        <source>t</source>
        <translation>t</translation>
    </message>
    <message>
        <source>c</source>
        <translation>c</translation>
    </message>
    <message>
        <source>Slice Selector</source>
        <translation>Slice Selector</translation>
    </message>
    <message>
        <source>Set selected plane</source>
        <translation>Set selected plane</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>No mesh fragments found in selection. Thickness can therefore not be measured.</source>
        <translation>No mesh fragments found in selection. Thickness can therefore not be measured.</translation>
    </message>
    <message>
        <source>Thickness Measurement</source>
        <translation>Thickness Measurement</translation>
    </message>
    <message>
        <source>The thickness will be measured between two fragments (which may be the same). The thickness values will be assigned to points on the base fragment.</source>
        <translation>The thickness will be measured between two fragments (which may be the same). The thickness values will be assigned to points on the base fragment.</translation>
    </message>
    <message>
        <source>base fragment</source>
        <translation>base fragment</translation>
    </message>
    <message>
        <source>remote fragment</source>
        <translation>remote fragment</translation>
    </message>
    <message>
        <source>neue Dickenmessung</source>
        <translation>neue Dickenmessung</translation>
    </message>
    <message>
        <source>%1 is empty, but would have to contain at least one fragment.</source>
        <translation>%1 is empty, but would have to contain at least one fragment.</translation>
    </message>
    <message>
        <source>Mesh Fragment Alignment</source>
        <translation>Mesh Fragment Alignment</translation>
    </message>
    <message>
        <source>The free fragment will be aligned to the base fragment.</source>
        <translation>The free fragment will be aligned to the base fragment.</translation>
    </message>
    <message>
        <source>free fragment</source>
        <translation>free fragment</translation>
    </message>
    <message>
        <source>Coloring of %1 according to %2</source>
        <translation>Coloring of %1 according to %2</translation>
    </message>
    <message>
        <source>%1 cannot be rasterized to a grid of %2×%3×%4 voxels: there is not enough memory for it.</source>
        <translation>%1 cannot be rasterized to a grid of %2×%3×%4 voxels: there is not enough memory for it.</translation>
    </message>
    <message>
        <source>thickness of %s</source>
        <translation>thickness of %s</translation>
    </message>
    <message>
        <source>minimum thickness of %s</source>
        <translation>minimum thickness of %s</translation>
    </message>
    <message>
        <source>coloring of %1 according to thickness</source>
        <translation>coloring of %1 according to thickness</translation>
    </message>
    <message>
        <source>coloring of %1 according to minimum thickness</source>
        <translation>coloring of %1 according to minimum thickness</translation>
    </message>
    <message>
        <source>Segmentation of %s</source>
        <translation>Segmentation of %s</translation>
    </message>
    <message>
        <source>patellar cartilage</source>
        <translation>patellar cartilage</translation>
    </message>
    <message>
        <source>cartilage bone interface</source>
        <translation>cartilage bone interface</translation>
    </message>
    <message>
        <source>cartilage surface</source>
        <translation>cartilage surface</translation>
    </message>
    <message>
        <source>Do you want the thickness to be automatically calculated? Note that this might impact performance during segmentation.</source>
        <translation>Do you want the thickness to be automatically calculated? Note that this might impact performance during segmentation.</translation>
    </message>
    <message>
        <source>femoral cartilage</source>
        <translation>femoral cartilage</translation>
    </message>
    <message>
        <source>tibial cartilage</source>
        <translation>tibial cartilage</translation>
    </message>
    <message>
        <source>femoral cartilage bone interface</source>
        <translation>femoral cartilage bone interface</translation>
    </message>
    <message>
        <source>femoral cartilage surface</source>
        <translation>femoral cartilage surface</translation>
    </message>
    <message>
        <source>tibial cartilage bone interface</source>
        <translation>tibial cartilage bone interface</translation>
    </message>
    <message>
        <source>tibial cartilage surface</source>
        <translation>tibial cartilage surface</translation>
    </message>
    <message>
        <source>Fragments in %1</source>
        <translation>Fragments in %1</translation>
    </message>
    <message>
        <source>base</source>
        <translation>base</translation>
    </message>
    <message>
        <source>free</source>
        <translation>free</translation>
    </message>
    <message>
        <source>distance of aligned from base fragment</source>
        <translation>distance of aligned from base fragment</translation>
    </message>
    <message>
        <source>coloring of base fragment according to distance of aligned fragment</source>
        <translation>coloring of base fragment according to distance of aligned fragment</translation>
    </message>
    <message>
        <source>Load the segmentation</source>
        <translation>Load the segmentation</translation>
    </message>
    <message>
        <source>Reload of %1</source>
        <translation>Reload of %1</translation>
    </message>
    <message>
        <source>#in-plane centers of mass
</source>
        <translation>#in-plane centers of mass
</translation>
    </message>
    <message>
        <source>#slice	x	y
</source>
        <translation>#slice	x	y
</translation>
    </message>
    <message>
        <source>%1	%2	%3
</source>
        <translation>%1	%2	%3
</translation>
    </message>
    <message>
        <source>Center of Mass of %1</source>
        <translation>Center of Mass of %1</translation>
    </message>
    <message>
        <source>In-plane Centers of Mass of %1 (voxel values minus 100) copied to clipboard.</source>
        <translation>In-plane Centers of Mass of %1 (voxel values minus 100) copied to clipboard.</translation>
    </message>
    <message>
        <source>Select Thickness Definition</source>
        <translation>Select Thickness Definition</translation>
    </message>
    <message>
        <source>The thickness of an irregularly shaped object may be defined in several ways. Select the definition to be used in this thickness measurement.</source>
        <translation>The thickness of an irregularly shaped object may be defined in several ways. Select the definition to be used in this thickness measurement.</translation>
    </message>
    <message>
        <source>perpendicular to %1</source>
        <translation>perpendicular to %1</translation>
    </message>
    <message>
        <source>minimal distance</source>
        <translation>minimal distance</translation>
    </message>
    <message>
        <source>Color %1</source>
        <translation>Color %1</translation>
    </message>
    <message>
        <source>Select the fragment of %1 you want to be colored.</source>
        <translation>Select the fragment of %1 you want to be colored.</translation>
    </message>
    <message>
        <source>Set up rasterization of %1</source>
        <translation>Set up rasterization of %1</translation>
    </message>
    <message>
        <source>all supported Files (*.dcm *.mhd *.bmp *.vis *.hdr)
DICOM Images (*.dcm)
Meta Images (*.mhd)
Windows Bitmaps (*.bmp)
Zavivaroru VIS Files (*.vis)
Analyze Image (*.hdr)</source>
        <translation>all supported Files (*.dcm *.mhd *.bmp *.vis *.hdr)
DICOM Images (*.dcm)
Meta Images (*.mhd)
Windows Bitmaps (*.bmp)
Zavivaroru VIS Files (*.vis)
Analyze Image (*.hdr)</translation>
    </message>
    <message>
        <source>Reading DICOM files …</source>
        <translation>Reading DICOM files …</translation>
    </message>
    <message>
        <source>The contours “%1” have changed since they were last saved.</source>
        <translation>The contours “%1” have changed since they were last saved.</translation>
    </message>
    <message>
        <source>Do you want to save them before they are closed?</source>
        <translation>Do you want to save them before they are closed?</translation>
    </message>
    <message>
        <source>%1 cannot be rasterized to a grid of %2×%3×%4 voxels: no off-screen OpenGL framebuffer of that size could be made.</source>
        <translation>%1 cannot be rasterized to a grid of %2×%3×%4 voxels: no off-screen OpenGL framebuffer of that size could be made.</translation>
    </message>
    <message>
        <source>all supported Files (*.mhd *.bmp *.vis *.hdr)
Meta Images (*.mhd)
Windows Bitmaps (*.bmp)
Zavivaroru VIS Files (*.vis)
Analyze Image (*.hdr)</source>
        <translation>all supported Files (*.mhd *.bmp *.vis *.hdr)
Meta Images (*.mhd)
Windows Bitmaps (*.bmp)
Zavivaroru VIS Files (*.vis)
Analyze Image (*.hdr)</translation>
    </message>
    <message>
        <source>Not loaded:</source>
        <translation>Not loaded:</translation>
    </message>
    <message numerus="yes">
        <source>%1 DICOM series will be loaded.</source>
        <translation>
            <numerusform>%1 DICOM series will be loaded.</numerusform>
            <numerusform>%1 DICOM series will be loaded.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>QApplication</name>
    <message>
        <source>Lade ...</source>
        <translation>Loading ...</translation>
    </message>
    <message>
        <source>Lade Sprachunterstützung ...</source>
        <translation>Loading language support ...</translation>
    </message>
    <message>
        <source>Installiere Sprachunterstützung (deutsch) ...</source>
        <translation>Installing language support (German) ...</translation>
    </message>
    <message>
        <source>Installiere Sprachunterstützung (englisch) ...</source>
        <translation>Installing language support (English) ...</translation>
    </message>
    <message>
        <source>Installiere Sprachunterstützung (französisch) ...</source>
        <translation>Installing language support (French) ...</translation>
    </message>
    <message>
        <source>Installiere Sprachunterstützung (Landessprache) ...</source>
        <translation>Installing language support (system language) ...</translation>
    </message>
    <message>
        <source>Preparing user interface, and loading images ...</source>
        <translation>Preparing user interface, and loading images ...</translation>
    </message>
    <message>
        <source>... finished.</source>
        <translation>... finished.</translation>
    </message>
</context>
<context>
    <name>QCoreApplication</name>
    <message>
        <source>Text file</source>
        <translation>Text file</translation>
    </message>
    <message>
        <source>Zavivaroru VIS format</source>
        <translation>Zavivaroru VIS format</translation>
    </message>
    <message>
        <source>Text (tab separated values)</source>
        <translation>Text (tab separated values)</translation>
    </message>
    <message>
        <source>Analyze file</source>
        <translation>Analyze file</translation>
    </message>
    <message>
        <source>MetaImage file</source>
        <translation>MetaImage file</translation>
    </message>
    <message>
        <source>Windows bitmap</source>
        <translation>Windows bitmap</translation>
    </message>
    <message>
        <source>Dicom file</source>
        <translation>Dicom file</translation>
    </message>
    <message>
        <source>Dicom Series</source>
        <translation>Dicom Series</translation>
    </message>
    <message>
        <source>Sliced Contours</source>
        <translation>Sliced Contours</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>The image being loaded consists of %1x%2x%3 voxels without information on physical dimensions. Enter one voxel&apos;s dimensions.</source>
        <translation>The image being loaded consists of %1x%2x%3 voxels without information on physical dimensions. Enter one voxel&apos;s dimensions.</translation>
    </message>
    <message>
        <source>voxel x size:</source>
        <translation>voxel x size:</translation>
    </message>
    <message>
        <source>voxel y size:</source>
        <translation>voxel y size:</translation>
    </message>
    <message>
        <source>voxel z size:</source>
        <translation>voxel z size:</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>%1 will be rasterized to a rectilinear grid image. Enter the grid spacing and grid size (in voxels) below.</source>
        <translation>%1 will be rasterized to a rectilinear grid image. Enter the grid spacing and grid size (in voxels) below.</translation>
    </message>
    <message>
        <source>voxel x size [mm]:</source>
        <translation>voxel x size [mm]:</translation>
    </message>
    <message>
        <source>voxel y size [mm]:</source>
        <translation>voxel y size [mm]:</translation>
    </message>
    <message>
        <source>voxel z size [mm]:</source>
        <translation>voxel z size [mm]:</translation>
    </message>
    <message>
        <source>rastered image x size [voxels]:</source>
        <translation>rastered image x size [voxels]:</translation>
    </message>
    <message>
        <source>rastered image y size [voxels]:</source>
        <translation>rastered image y size [voxels]:</translation>
    </message>
    <message>
        <source>rastered image z size [voxels]:</source>
        <translation>rastered image z size [voxels]:</translation>
    </message>
    <message>
        <source>The voxel size was not given.</source>
        <translation>The voxel size was not given.</translation>
    </message>
</context>
<context>
    <name>QStackedSliceView</name>
    <message>
        <source>Stacked Slice View</source>
        <translation>Stacked Slice View</translation>
    </message>
    <message>
        <source>x = %L1 mm; y = %L2 mm; z = %L3 mm</source>
        <translation>x = %L1 mm; y = %L2 mm; z = %L3 mm</translation>
    </message>
    <message>
        <source>Tracing edges requires a Sliced Contours Fragment to be selected for editing.</source>
        <translation>Tracing edges requires a Sliced Contours Fragment to be selected for editing.</translation>
    </message>
    <message>
        <source>%1 mm will be replaced.</source>
        <translation>%1 mm will be replaced.</translation>
    </message>
    <message>
        <source>Use the left button of the mouse first to set a start point.</source>
        <translation>Use the left button of the mouse first to set a start point.</translation>
    </message>
    <message>
        <source>Guessing edges requires a Sliced Contours Fragment to be selected for editing.</source>
        <translation>Guessing edges requires a Sliced Contours Fragment to be selected for editing.</translation>
    </message>
    <message>
        <source>Unable to guess a segment.</source>
        <translation>Unable to guess a segment.</translation>
    </message>
    <message>
        <source>Erasing single contour points not yet implemented. Hold the Shift key and click to erase a contour segment.</source>
        <translation>Erasing single contour points not yet implemented. Hold the Shift key and click to erase a contour segment.</translation>
    </message>
    <message>
        <source>Erasing requires a Sliced Contours Fragment to be selected for editing.</source>
        <translation>Erasing requires a Sliced Contours Fragment to be selected for editing.</translation>
    </message>
</context>
<context>
    <name>QStackedSliceViewer</name>
    <message>
        <source>Stacked Slice Viewer</source>
        <translation>Stacked Slice Viewer</translation>
    </message>
    <message>
        <source>Perspective</source>
        <translation>Perspective</translation>
    </message>
    <message>
        <source>allows to adjust the parameters of the projection</source>
        <translation>allows to adjust the parameters of the projection</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>Window</translation>
    </message>
    <message>
        <source>allows to adjust brightness and contrast</source>
        <translation>allows to adjust brightness and contrast</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Move</translation>
    </message>
    <message>
        <source>enables moving the displayed image around the screen</source>
        <translation>enables moving the displayed image around the screen</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>allows to adjust the magnification of the display</source>
        <translation>allows to adjust the magnification of the display</translation>
    </message>
    <message>
        <source>Trace</source>
        <translation>Trace</translation>
    </message>
    <message>
        <source>enables drawing contours along automatically detected edge points</source>
        <translation>enables drawing contours along automatically detected edge points</translation>
    </message>
    <message>
        <source>Guess</source>
        <translation>Guess</translation>
    </message>
    <message>
        <source>enables semi-automatic detection of contours</source>
        <translation>enables semi-automatic detection of contours</translation>
    </message>
    <message>
        <source>Erase</source>
        <translation>Erase</translation>
    </message>
    <message>
        <source>can be used to delete contour points or segments</source>
        <translation>can be used to delete contour points or segments</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Load</translation>
    </message>
    <message>
        <source>enables loading contours of all slices</source>
        <translation>enables loading contours of all slices</translation>
    </message>
    <message>
        <source>Screenshot</source>
        <translation>Screenshot</translation>
    </message>
    <message>
        <source>Image Composition Tree</source>
        <translation>Image Composition Tree</translation>
    </message>
    <message>
        <source>The screenshot could not be saved.</source>
        <translation>The screenshot could not be saved.</translation>
    </message>
    <message>
        <source>Save Screenshot as</source>
        <translation>Save Screenshot as</translation>
    </message>
    <message>
        <source>JPEG Image (*.jpg)
Portable Network Graphics (*.png)</source>
        <translation>JPEG Image (*.jpg)
Portable Network Graphics (*.png)</translation>
    </message>
</context>
<context>
    <name>RasterizerObject</name>
    <message>
        <source>Rasterization of %1</source>
        <translation>Rasterization of %1</translation>
    </message>
    <message>
        <source>raster value</source>
        <translation>raster value</translation>
    </message>
</context>
<context>
    <name>SaveFailure</name>
    <message>
        <source>The image could not be written in this format.</source>
        <translation>The image could not be written in this format.</translation>
    </message>
    <message>
        <source>There is no space left on the disk.</source>
        <translation>There is no space left on the disk.</translation>
    </message>
    <message>
        <source>You have no permission to write there.</source>
        <translation>You have no permission to write there.</translation>
    </message>
    <message>
        <source>The disk can only be read.</source>
        <translation>The disk can only be read.</translation>
    </message>
    <message>
        <source>The folder does not exist.</source>
        <translation>The folder does not exist.</translation>
    </message>
    <message>
        <source>A part of the path is not a folder.</source>
        <translation>A part of the path is not a folder.</translation>
    </message>
    <message>
        <source>A folder has that name.</source>
        <translation>A folder has that name.</translation>
    </message>
    <message>
        <source>Something that is not a file has that name.</source>
        <translation>Something that is not a file has that name.</translation>
    </message>
    <message>
        <source>The file would be larger than the system allows.</source>
        <translation>The file would be larger than the system allows.</translation>
    </message>
    <message>
        <source>The name is too long.</source>
        <translation>The name is too long.</translation>
    </message>
    <message>
        <source>“%1”: %2</source>
        <translation>“%1”: %2</translation>
    </message>
    <message>
        <source>A device has that name.</source>
        <translation>A device has that name.</translation>
    </message>
    <message>
        <source>A pipe has that name.</source>
        <translation>A pipe has that name.</translation>
    </message>
    <message>
        <source>A socket has that name.</source>
        <translation>A socket has that name.</translation>
    </message>
    <message>
        <source>Every file saved so far was put back: nothing has changed.</source>
        <translation>Every file saved so far was put back: nothing has changed.</translation>
    </message>
    <message>
        <source>Not every file saved so far could be put back.</source>
        <translation>Not every file saved so far could be put back.</translation>
    </message>
    <message>
        <source>New: %1.</source>
        <translation>New: %1.</translation>
    </message>
    <message>
        <source>Still the earlier ones: %1.</source>
        <translation>Still the earlier ones: %1.</translation>
    </message>
    <message>
        <source>Files that another program wrote have the names of the files to save; they are not replaced, and nothing was saved: %1.</source>
        <translation>Files that another program wrote have the names of the files to save; they are not replaced, and nothing was saved: %1.</translation>
    </message>
    <message>
        <source>The image was saved, but backups of the files it replaced could not be removed: %1. Until the image is saved there again, opening these files is refused as a save that was cut off.</source>
        <translation>The image was saved, but backups of the files it replaced could not be removed: %1. Until the image is saved there again, opening these files is refused as a save that was cut off.</translation>
    </message>
</context>
<context>
    <name>SliceSelector</name>
    <message>
        <source>%1 = %2 in %3</source>
        <translation>%1 = %2 in %3</translation>
    </message>
</context>
<context>
    <name>SlicedContour</name>
    <message>
        <source>some Contour</source>
        <translation>some Contour</translation>
    </message>
</context>
<context>
    <name>SlicedContoursFragment</name>
    <message>
        <source>some Fragment</source>
        <translation>some Fragment</translation>
    </message>
</context>
<context>
    <name>SlicedContoursObject</name>
    <message>
        <source>Unnamed Contours</source>
        <translation>Unnamed Contours</translation>
    </message>
</context>
<context>
    <name>SlicedContoursTriangulator</name>
    <message>
        <source>Triangulation of %1</source>
        <translation>Triangulation of %1</translation>
    </message>
    <message>
        <source>%1 (triangulated)</source>
        <translation>%1 (triangulated)</translation>
    </message>
</context>
<context>
    <name>SlicedMetricsModel</name>
    <message>
        <source>MaxThicknes</source>
        <translation>MaxThicknes</translation>
    </message>
    <message>
        <source>AvMaxThickness</source>
        <translation>AvMaxThickness</translation>
    </message>
    <message>
        <source>MeanThickness</source>
        <translation>MeanThickness</translation>
    </message>
    <message>
        <source>StdThickness</source>
        <translation>StdThickness</translation>
    </message>
    <message>
        <source>Sliced metrics cannot be computed for this image.</source>
        <translation>Sliced metrics cannot be computed for this image.</translation>
    </message>
    <message>
        <source>%L1 mm^2</source>
        <translation>%L1 mm^2</translation>
    </message>
    <message>
        <source>%L1 mm^3</source>
        <translation>%L1 mm^3</translation>
    </message>
    <message>
        <source>unavailable</source>
        <translation>unavailable</translation>
    </message>
    <message>
        <source>%L1 mm</source>
        <translation>%L1 mm</translation>
    </message>
    <message>
        <source>at z = %L1 mm</source>
        <translation>at z = %L1 mm</translation>
    </message>
    <message>
        <source>area/length of section at z = %L1 mm</source>
        <translation>area/length of section at z = %L1 mm</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>Total (corrected)</source>
        <translation>Total (corrected)</translation>
    </message>
</context>
<context>
    <name>SlicedMetricsViewer</name>
    <message>
        <source>Metrics of %1</source>
        <translation>Metrics of %1</translation>
    </message>
</context>
<context>
    <name>TriMeshAligner</name>
    <message>
        <source>%1 aligned to %2</source>
        <translation>%1 aligned to %2</translation>
    </message>
</context>
<context>
    <name>TriMeshDistanceMeasurer</name>
    <message>
        <source>some distance measurer for triangle meshes</source>
        <translation>some distance measurer for triangle meshes</translation>
    </message>
</context>
<context>
    <name>VaroImageObject</name>
    <message>
        <source>range</source>
        <translation>range</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>AcknowledgementDialog</name>
    <message>
        <source>Acknowledging Usage of Tivore</source>
        <translation>Mentionner l&apos;utilisation de Tivore</translation>
    </message>
    <message>
        <source>English</source>
        <comment>ACK_LANG</comment>
        <translation>anglais</translation>
    </message>
    <message>
        <source>German</source>
        <comment>ACK_LANG</comment>
        <translation>allemand</translation>
    </message>
    <message>
        <source>French</source>
        <comment>ACK_LANG</comment>
        <translation>français</translation>
    </message>
    <message>
        <source>Acknowledge having used Tivore for your study in a</source>
        <translation>Mentionnez l&apos;utilisation de Tivore pour votre étude dans une</translation>
    </message>
    <message>
        <source>publication by including a remark analogous to the following.</source>
        <translation>publication par une remarque analogue à la suivante.</translation>
    </message>
    <message>
        <source>language unavailable</source>
        <translation>langue non disponible</translation>
    </message>
</context>
<context>
    <name>BitPlaneRasterizerObject</name>
    <message>
        <source>bit code</source>
        <translation>code binaire</translation>
    </message>
</context>
<context>
    <name>DicomReasons</name>
    <message>
        <source>cannot be opened</source>
        <translation>ne peut pas être ouvert</translation>
    </message>
    <message>
        <source>is empty</source>
        <translation>est vide</translation>
    </message>
    <message>
        <source>cannot be read</source>
        <translation>ne peut pas être lu</translation>
    </message>
    <message>
        <source>an element header runs past its end at byte %1</source>
        <translation>un en-tête d&apos;élément dépasse sa fin à l&apos;octet %1</translation>
    </message>
    <message>
        <source>element %1 claims %2 bytes where %3 remain (truncated or damaged file)</source>
        <translation>l&apos;élément %1 annonce %2 octets là où il en reste %3 (fichier tronqué ou endommagé)</translation>
    </message>
    <message>
        <source>a sequence has no end (truncated file)</source>
        <translation>une séquence n&apos;a pas de fin (fichier tronqué)</translation>
    </message>
    <message>
        <source>unexpected element %1 in a sequence</source>
        <translation>élément inattendu %1 dans une séquence</translation>
    </message>
    <message>
        <source>a fragment of undefined length</source>
        <translation>un fragment de longueur indéfinie</translation>
    </message>
    <message>
        <source>sequences nested more than 64 deep</source>
        <translation>séquences imbriquées sur plus de 64 niveaux</translation>
    </message>
    <message>
        <source>stray item %1 at byte %2</source>
        <translation>item égaré %1 à l&apos;octet %2</translation>
    </message>
    <message>
        <source>an item has no end (truncated file)</source>
        <translation>un item n&apos;a pas de fin (fichier tronqué)</translation>
    </message>
    <message>
        <source>meta element %1 of undefined length</source>
        <translation>méta-élément %1 de longueur indéfinie</translation>
    </message>
    <message>
        <source>is truncated: its pixel data hold %1 of the %2 bytes its size needs</source>
        <translation>est tronqué&#xa0;: ses données de pixels contiennent %1 des %2 octets que demande sa taille</translation>
    </message>
    <message>
        <source>its %1 bytes of compressed pixel data cannot hold %2 decoded bytes</source>
        <translation>ses %1 octets de données de pixels compressées ne peuvent pas donner %2 octets décodés</translation>
    </message>
    <message>
        <source>Bits Allocated %1 is not read</source>
        <translation>Bits Allocated %1 n&apos;est pas lu</translation>
    </message>
    <message>
        <source>is too large (its image size does not fit in 64 bits)</source>
        <translation>est trop grand (sa taille d&apos;image ne tient pas sur 64 bits)</translation>
    </message>
    <message>
        <source>its meta group cannot be read</source>
        <translation>son groupe méta ne peut pas être lu</translation>
    </message>
    <message>
        <source>its deflated data set is damaged</source>
        <translation>son jeu de données compressé par Deflate est endommagé</translation>
    </message>
    <message>
        <source>its deflated data set is cut short</source>
        <translation>son jeu de données compressé par Deflate est tronqué</translation>
    </message>
    <message>
        <source>its deflated data set inflates to more than the %1 bytes its header and image size allow</source>
        <translation>son jeu de données compressé par Deflate se décompresse en plus que les %1 octets que permettent son en-tête et sa taille d&apos;image</translation>
    </message>
    <message>
        <source>not a readable DICOM file</source>
        <translation>n&apos;est pas un fichier DICOM lisible</translation>
    </message>
    <message>
        <source>not a readable DICOM image</source>
        <translation>n&apos;est pas une image DICOM lisible</translation>
    </message>
    <message>
        <source>Number of Frames &quot;%1&quot; is not a number</source>
        <translation>Number of Frames « %1 » n&apos;est pas un nombre</translation>
    </message>
    <message>
        <source>has no pixels (columns, rows or frames 0)</source>
        <translation>n&apos;a pas de pixels (colonnes, lignes ou images 0)</translation>
    </message>
    <message>
        <source>Number of Frames differs from the frames of its pixel data</source>
        <translation>Number of Frames diffère des images de ses données de pixels</translation>
    </message>
    <message>
        <source>%1 samples per pixel are not read</source>
        <translation>%1 échantillons par pixel ne sont pas lus</translation>
    </message>
    <message>
        <source>pixel type %1 is not read</source>
        <translation>le type de pixel %1 n&apos;est pas lu</translation>
    </message>
    <message>
        <source>differs from the first file in its columns (%1 instead of %2)</source>
        <translation>diffère du premier fichier par ses colonnes (%1 au lieu de %2)</translation>
    </message>
    <message>
        <source>differs from the first file in its rows (%1 instead of %2)</source>
        <translation>diffère du premier fichier par ses lignes (%1 au lieu de %2)</translation>
    </message>
    <message>
        <source>differs from the first file in its frames (%1 instead of %2)</source>
        <translation>diffère du premier fichier par ses images (%1 au lieu de %2)</translation>
    </message>
    <message>
        <source>differs from the first file in its bits allocated (%1 instead of %2)</source>
        <translation>diffère du premier fichier par ses Bits Allocated (%1 au lieu de %2)</translation>
    </message>
    <message>
        <source>differs from the first file in its samples (%1 instead of %2)</source>
        <translation>diffère du premier fichier par ses échantillons par pixel (%1 au lieu de %2)</translation>
    </message>
    <message>
        <source>is too large (2^32 voxels or more)</source>
        <translation>est trop grand (2^32 voxels ou plus)</translation>
    </message>
    <message>
        <source>decodes to %1 bytes instead of %2</source>
        <translation>se décode en %1 octets au lieu de %2</translation>
    </message>
    <message>
        <source>has no pixel data</source>
        <translation>n&apos;a pas de données de pixels</translation>
    </message>
    <message>
        <source>holds less pixel data than its size needs</source>
        <translation>contient moins de données de pixels que n&apos;en demande sa taille</translation>
    </message>
    <message>
        <source>no memory for its pixel data</source>
        <translation>pas de mémoire pour ses données de pixels</translation>
    </message>
    <message>
        <source>pixel data cannot be decoded</source>
        <translation>les données de pixels ne peuvent pas être décodées</translation>
    </message>
    <message>
        <source>cannot be read (%1)</source>
        <translation>ne peut pas être lu (%1)</translation>
    </message>
    <message>
        <source>the DICOM reader stopped on it (damaged file)</source>
        <translation>le lecteur DICOM s&apos;est arrêté sur ce fichier (fichier endommagé)</translation>
    </message>
    <message>
        <source>unreadable reply of the DICOM reader</source>
        <translation>réponse illisible du lecteur DICOM</translation>
    </message>
    <message>
        <source>the DICOM reader was ended by signal %1 each time it read it</source>
        <translation>le lecteur DICOM a été arrêté par le signal %1 à chaque lecture</translation>
    </message>
    <message>
        <source>the DICOM reader did not finish it within %1 s, twice</source>
        <translation>le lecteur DICOM ne l’a pas terminé en %1 s, deux fois</translation>
    </message>
    <message>
        <source>the DICOM reader gave %1 x %2 x %3 where the file&apos;s header holds %4 x %5 x %6 (broken reply)</source>
        <translation>le lecteur DICOM a donné %1 x %2 x %3 là où l’en-tête du fichier indique %4 x %5 x %6 (réponse erronée)</translation>
    </message>
    <message>
        <source>differs in size or pixel type from the first file</source>
        <translation>diffère du premier fichier par sa taille ou son type de pixel</translation>
    </message>
    <message>
        <source>no memory for the volume</source>
        <translation>pas de mémoire pour le volume</translation>
    </message>
    <message>
        <source>its pixel data could not be taken from the DICOM reader</source>
        <translation>ses données de pixels n’ont pas pu être reprises du lecteur DICOM</translation>
    </message>
    <message>
        <source>the volume would hold 2^32 voxels or more</source>
        <translation>le volume aurait 2^32 voxels ou plus</translation>
    </message>
    <message>
        <source>gave up after %1 s without a file read (the time a folder&apos;s scan or load may go without one)</source>
        <translation>abandon après %1 s sans fichier lu (le temps que l’analyse ou le chargement d’un dossier peut durer sans en lire un)</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>annulé</translation>
    </message>
    <message>
        <source>not read</source>
        <translation>non lu</translation>
    </message>
    <message>
        <source>a file is not a readable DICOM file of the scan</source>
        <translation>un fichier n’est pas un fichier DICOM lisible du dossier analysé</translation>
    </message>
    <message>
        <source>the folder holds no series #%1</source>
        <translation>le dossier ne contient pas de série n° %1</translation>
    </message>
    <message>
        <source>not a folder: %1</source>
        <translation>pas un dossier&#xa0;: %1</translation>
    </message>
    <message>
        <source>%1 cannot be listed: %2</source>
        <translation>%1 ne peut pas être listé&#xa0;: %2</translation>
    </message>
    <message>
        <source>en_US</source>
        <comment>the locale whose way of writing numbers messages follow</comment>
        <translation>fr_FR</translation>
    </message>
    <message>
        <source>the DICOM reader gave %1 bits allocated where the file&apos;s header holds %2 (broken reply)</source>
        <translation>le lecteur DICOM a donné %1 bits alloués là où l&apos;en-tête du fichier en indique %2 (réponse défectueuse)</translation>
    </message>
    <message>
        <source>its %1 bytes of voxels do not fit the %2 bytes the DICOM reader may write them to</source>
        <translation>ses %1 octets de voxels ne tiennent pas dans les %2 octets où le lecteur DICOM peut les écrire</translation>
    </message>
    <message>
        <source>the DICOM reader could not be started: %1</source>
        <translation>le lecteur DICOM n&apos;a pas pu être démarré&#xa0;: %1</translation>
    </message>
    <message>
        <source>not a DICOM file: it has no DICM marker and begins with %1, no element of a data set</source>
        <translation>pas un fichier DICOM&#xa0;: il n&apos;a pas de marqueur DICM et commence par %1, qui n&apos;est l&apos;élément d&apos;aucun jeu de données</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>pas un fichier ordinaire</translation>
    </message>
    <message>
        <source>a save into %1 was cut off while it replaced its files (it left %2 behind): the folder may hold parts of two series</source>
        <translation>un enregistrement dans %1 a été interrompu pendant qu&apos;il remplaçait ses fichiers (il a laissé %2)&#xa0;: le dossier peut contenir des parties de deux séries</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <comment>a file and why it is refused</comment>
        <translation>%1&#xa0;: %2</translation>
    </message>
    <message>
        <source>the DICOM library could not read it</source>
        <translation>la bibliothèque DICOM n&apos;a pas pu le lire</translation>
    </message>
    <message>
        <source>the DICOM library could not decode its image</source>
        <translation>la bibliothèque DICOM n&apos;a pas pu décoder son image</translation>
    </message>
    <message>
        <source>its properties could not be set</source>
        <translation>ses propriétés n’ont pas pu être définies</translation>
    </message>
    <message>
        <source>its values with the rescale intercept %1 do not fit any voxel type that is read</source>
        <translation>ses valeurs avec l’ordonnée à l’origine (Rescale Intercept) %1 ne tiennent dans aucun type de voxel lu</translation>
    </message>
    <message>
        <source>its compressed pixel data are damaged</source>
        <translation>ses données de pixels compressées sont endommagées</translation>
    </message>
    <message>
        <source>images of 1 bit per pixel are not read</source>
        <translation>les images à 1 bit par pixel ne sont pas lues</translation>
    </message>
</context>
<context>
    <name>DistributionCorrectingSliceEdgePointExtractor</name>
    <message>
        <source>distribution corrected edge points in %1</source>
        <translation>points de bord à distribution corrigée dans %1</translation>
    </message>
</context>
<context>
    <name>EdgePointExtractor</name>
    <message>
        <source>edge points in %1</source>
        <translation>points de bord dans %1</translation>
    </message>
</context>
<context>
    <name>GraphicsObject</name>
    <message>
        <source>some graphics object</source>
        <translation>un objet graphique</translation>
    </message>
</context>
<context>
    <name>Help</name>
    <message>
        <source>There is no help page for this topic.</source>
        <translation>Il n&apos;y a pas de page d&apos;aide pour ce sujet.</translation>
    </message>
    <message>
        <source>The help page for this topic cannot be displayed.</source>
        <translation>La page d&apos;aide de ce sujet ne peut pas être affichée.</translation>
    </message>
</context>
<context>
    <name>HelpViewer</name>
    <message>
        <source>Help - %1</source>
        <translation>Aide - %1</translation>
    </message>
</context>
<context>
    <name>ImageComposition</name>
    <message>
        <source>(hidden)</source>
        <translation>(masqué)</translation>
    </message>
    <message>
        <source>Point</source>
        <translation>Point</translation>
    </message>
    <message>
        <source>Point and adjacent</source>
        <translation>Point et voisinage</translation>
    </message>
    <message>
        <source>Slice</source>
        <translation>Coupe</translation>
    </message>
    <message>
        <source>Slice and adjacent</source>
        <translation>Coupe et coupes voisines</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>Volume behind</source>
        <translation>Volume derrière</translation>
    </message>
    <message>
        <source>Volume before</source>
        <translation>Volume devant</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>inconnu</translation>
    </message>
    <message>
        <source>(hide)</source>
        <translation>(masquer)</translation>
    </message>
    <message>
        <source>Only edge point sets can be analyzed.</source>
        <translation>Seuls les ensembles de points de bord peuvent être analysés.</translation>
    </message>
    <message>
        <source>Sobel</source>
        <translation>Sobel</translation>
    </message>
    <message>
        <source>[none]</source>
        <translation>[aucun]</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Affichage</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Couleur</translation>
    </message>
    <message>
        <source>Opacity [%]</source>
        <translation>Opacité [%]</translation>
    </message>
    <message>
        <source>Analyze</source>
        <translation>Analyse</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Édition</translation>
    </message>
    <message>
        <source>Display Scope</source>
        <translation>Étendue d&apos;affichage</translation>
    </message>
    <message>
        <source>Display Mode</source>
        <translation>Mode d&apos;affichage</translation>
    </message>
    <message>
        <source>Input Filter</source>
        <translation>Filtre d&apos;entrée</translation>
    </message>
</context>
<context>
    <name>ImageManager</name>
    <message>
        <source>File Name</source>
        <translation>Nom de fichier</translation>
    </message>
    <message>
        <source>Loading images ...</source>
        <translation>Chargement des images ...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>There was no appropriate unserializer.</source>
        <translation>Aucun filtre d&apos;importation approprié n&apos;a été trouvé.</translation>
    </message>
    <message numerus="yes">
        <source>The following unserializer(s) assured their capability to unserialize this file, but they failed to do so: %1</source>
        <translation>
            <numerusform>Le filtre d&apos;importation suivant s&apos;est déclaré capable de lire ce fichier, mais il a échoué&#xa0;: %1</numerusform>
            <numerusform>Les filtres d&apos;importation suivants se sont déclarés capables de lire ce fichier, mais ils ont échoué&#xa0;: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>No image can be loaded due to no unserializer being installed.</source>
        <translation>Aucune image ne peut être chargée, car aucun filtre d&apos;importation n&apos;est installé.</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>all supported files (%1)</source>
        <translation>tous les fichiers pris en charge (%1)</translation>
    </message>
    <message>
        <source>all files (*)</source>
        <translation>tous les fichiers (*)</translation>
    </message>
    <message>
        <source>Load images</source>
        <translation>Charger des images</translation>
    </message>
    <message>
        <source>%1 (reason: %2)</source>
        <translation>%1 (raison&#xa0;: %2)</translation>
    </message>
    <message numerus="yes">
        <source>%n image(s) have been loaded.</source>
        <translation>
            <numerusform>%n image a été chargée.</numerusform>
            <numerusform>%n images ont été chargées.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n image(s) have been successfully loaded, </source>
        <translation>
            <numerusform>%n image a été chargée avec succès, </numerusform>
            <numerusform>%n images ont été chargées avec succès, </numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>whereas with the following %n image(s), errors occured while attempting to load them:</source>
        <translation>
            <numerusform>tandis que le chargement de l&apos;image suivante a échoué&#xa0;:</numerusform>
            <numerusform>tandis que le chargement des %n images suivantes a échoué&#xa0;:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Errors occured while attempting to load the following %n image(s):</source>
        <translation>
            <numerusform>Le chargement de l&apos;image suivante a échoué&#xa0;:</numerusform>
            <numerusform>Le chargement des %n images suivantes a échoué&#xa0;:</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 (*.%2)</source>
        <translation>%1 (*.%2)</translation>
    </message>
    <message>
        <source>The image cannot be saved for there is no serializer installed to handle this type of image.</source>
        <translation>L&apos;image ne peut pas être enregistrée, car aucun filtre d&apos;exportation n&apos;est installé pour ce type d&apos;image.</translation>
    </message>
    <message>
        <source>Save Image as</source>
        <translation>Enregistrer l&apos;image sous</translation>
    </message>
    <message>
        <source>The selected file could not be opened for writing.</source>
        <translation>Le fichier choisi n&apos;a pas pu être ouvert en écriture.</translation>
    </message>
    <message>
        <source>The image could not be saved to</source>
        <translation>L&apos;image n&apos;a pas pu être enregistrée dans</translation>
    </message>
    <message>
        <source>You can retry saving to this file, give a different file name, or abort saving the image.</source>
        <translation>Vous pouvez réessayer d&apos;enregistrer dans ce fichier, indiquer un autre nom de fichier ou abandonner l&apos;enregistrement de l&apos;image.</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <source>Different File</source>
        <translation>Autre fichier</translation>
    </message>
    <message>
        <source>Select Series</source>
        <translation>Choisir la série</translation>
    </message>
    <message>
        <source>Select Echo Time</source>
        <translation>Choisir le temps d&apos;écho</translation>
    </message>
    <message>
        <source>Select the echo time to be loaded.</source>
        <translation>Choisissez le temps d&apos;écho à charger.</translation>
    </message>
    <message>
        <source>Select Slice Distance Algorithm</source>
        <translation>Choisir le calcul de l&apos;espacement des coupes</translation>
    </message>
    <message>
        <source>There are several ways to determine the slice distance of the Dicom series. Select on which algorithm&apos;s result to rely.</source>
        <translation>L&apos;espacement des coupes de la série DICOM peut être déterminé de plusieurs façons. Choisissez la méthode dont le résultat fera foi.</translation>
    </message>
    <message>
        <source>Slice Location based algorithm; result: %1 mm</source>
        <translation>Méthode fondée sur Slice Location&#xa0;; résultat&#xa0;: %1 mm</translation>
    </message>
    <message>
        <source>GDCM internal algorithm; result: %1 mm</source>
        <translation>Méthode interne de GDCM&#xa0;; résultat&#xa0;: %1 mm</translation>
    </message>
    <message>
        <source>Image Position (Patient) based algorithm; result: %1 mm</source>
        <translation>Méthode fondée sur Image Position (Patient)&#xa0;; résultat&#xa0;: %1 mm</translation>
    </message>
    <message>
        <source>%1 (tE = %2 ms)</source>
        <translation>%1 (TE = %2 ms)</translation>
    </message>
    <message>
        <source>The series could not be loaded.</source>
        <translation>La série n&apos;a pas pu être chargée.</translation>
    </message>
    <message>
        <source>An unidentified error occured, most likely during a call to the GDCM library.</source>
        <translation>Une erreur non identifiée s&apos;est produite, probablement lors d&apos;un appel à la bibliothèque GDCM.</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1&#xa0;: %2</translation>
    </message>
    <message>
        <source>%1 has no usable Image Position (Patient): its slice cannot be placed.</source>
        <translation>%1 n&apos;a pas d&apos;Image Position (Patient) utilisable&#xa0;: sa coupe ne peut pas être placée.</translation>
    </message>
    <message>
        <source>%1 and %2 lie at the same position, %3 mm along the slice normal.</source>
        <translation>%1 et %2 se trouvent à la même position, à %3 mm le long de la normale aux coupes.</translation>
    </message>
    <message>
        <source>No file lies at %1 mm along the slice normal (between %2 and %3): the slices would have a gap.</source>
        <translation>aucun fichier ne se trouve à %1 mm le long de la normale aux coupes (entre %2 et %3)&#xa0;: les coupes auraient une lacune.</translation>
    </message>
    <message>
        <source>%1 and %2 lie %3 mm apart along the slice normal, the other slices %4 mm: the slices are not evenly spaced.</source>
        <translation>%1 et %2 sont à %3 mm l&apos;un de l&apos;autre le long de la normale aux coupes, les autres coupes à %4 mm&#xa0;: les coupes ne sont pas régulièrement espacées.</translation>
    </message>
    <message>
        <source>it could not be read</source>
        <translation>elle n&apos;a pas pu être lue</translation>
    </message>
    <message>
        <source>a fragment whose name could not be read</source>
        <translation>un fragment dont le nom n’a pas pu être lu</translation>
    </message>
    <message>
        <source>the fragment “%1”</source>
        <translation>le fragment « %1 »</translation>
    </message>
    <message>
        <source>a contour whose name could not be read</source>
        <translation>un contour dont le nom n’a pas pu être lu</translation>
    </message>
    <message>
        <source>the contour “%1”</source>
        <translation>le contour « %1 »</translation>
    </message>
    <message numerus="yes">
        <source>%n segment(s) of the fragments that were kept</source>
        <translation>
            <numerusform>%n segment des fragments conservés</numerusform>
            <numerusform>%n segments des fragments conservés</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n point(s) of the segments that were kept</source>
        <translation>
            <numerusform>%n point des segments conservés</numerusform>
            <numerusform>%n points des segments conservés</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n fragment reference(s) of the contours that were kept</source>
        <translation>
            <numerusform>%n référence de fragment des contours conservés</numerusform>
            <numerusform>%n références de fragments des contours conservés</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n name(s) that could not be read</source>
        <translation>
            <numerusform>%n nom illisible</numerusform>
            <numerusform>%n noms illisibles</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n byte(s) that held no part of the contours</source>
        <translation>
            <numerusform>%n octet qui n&apos;appartenait à aucune partie des contours</numerusform>
            <numerusform>%n octets qui n&apos;appartenaient à aucune partie des contours</numerusform>
        </translation>
    </message>
    <message>
        <source>The file ends before its last part does: it may have been cut short.</source>
        <translation>Le fichier se termine avant sa dernière partie&#xa0;: il a peut-être été tronqué.</translation>
    </message>
    <message>
        <source>Dropped:</source>
        <translation>Éléments abandonnés&#xa0;:</translation>
    </message>
    <message>
        <source>The contour file “%1” is damaged. Everything intact in it has been loaded.</source>
        <translation>Le fichier de contours « %1 » est endommagé. Tout ce qui était intact a été chargé.</translation>
    </message>
    <message>
        <source>The voxel values are stored as 8-bit grey levels of the intensity window (%1 to %2): the values themselves, and any difference beyond the window, are lost.</source>
        <translation>Les valeurs des voxels sont enregistrées comme niveaux de gris sur 8 bits de la fenêtre d’intensité (%1 à %2)&#xa0;: les valeurs elles-mêmes et toute différence hors de la fenêtre sont perdues.</translation>
    </message>
    <message numerus="yes">
        <source>Only the first of the %n channels is stored.</source>
        <translation>
            <numerusform>Seul le premier des %n canaux est enregistré.</numerusform>
            <numerusform>Seul le premier des %n canaux est enregistré.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Only the first of the %n frames is stored.</source>
        <translation>
            <numerusform>Seule la première des %n trames est enregistrée.</numerusform>
            <numerusform>Seule la première des %n trames est enregistrée.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Only the first of the %n slices is stored.</source>
        <translation>
            <numerusform>Seule la première des %n coupes est enregistrée.</numerusform>
            <numerusform>Seule la première des %n coupes est enregistrée.</numerusform>
        </translation>
    </message>
    <message>
        <source>The voxel size (%1 × %2 × %3 mm) is not stored; it has to be entered again when the file is opened.</source>
        <translation>La taille des voxels (%1 × %2 × %3 mm) n’est pas enregistrée&#xa0;; il faudra la saisir de nouveau à l’ouverture du fichier.</translation>
    </message>
    <message>
        <source>The voxel size (%1 × %2 mm) is not stored; the file gives 1 × 1 mm.</source>
        <translation>La taille des voxels (%1 × %2 mm) n’est pas enregistrée&#xa0;; le fichier indique 1 × 1 mm.</translation>
    </message>
    <message>
        <source>The format “%1” cannot hold all of this image.</source>
        <translation>Le format « %1 » ne peut pas contenir toute cette image.</translation>
    </message>
    <message>
        <source>Save Anyway</source>
        <translation>Enregistrer quand même</translation>
    </message>
    <message>
        <source>The metrics table of these contours is written beside them, to “%1”. A file of that name is there already, and it holds something else.</source>
        <translation>Le tableau des mesures de ces contours est écrit à côté d’eux, dans « %1 ». Un fichier de ce nom s’y trouve déjà, avec un autre contenu.</translation>
    </message>
    <message>
        <source>Replace that file, or write the table to “%1” instead?</source>
        <translation>Remplacer ce fichier, ou écrire plutôt le tableau dans « %1 »&#xa0;?</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Remplacer</translation>
    </message>
    <message>
        <source>Write to “%1”</source>
        <translation>Écrire dans « %1 »</translation>
    </message>
    <message>
        <source>No DICOM series could be found in %1.</source>
        <translation>Aucune série DICOM n&apos;a été trouvée dans %1.</translation>
    </message>
    <message>
        <source>None of the DICOM series in %1 could be read.</source>
        <translation>Aucune des séries DICOM de %1 n&apos;a pu être lue.</translation>
    </message>
    <message>
        <source>Select the series to be loaded.</source>
        <translation>Sélectionnez la série à charger.</translation>
    </message>
    <message>
        <source>(no echo time)</source>
        <translation>(sans temps d&apos;écho)</translation>
    </message>
    <message>
        <source>The name “%1” ends in “.%2”, the extension of a format in which this image cannot be saved here.</source>
        <translation>Le nom « %1 » se termine par « .%2 », l’extension d’un format dans lequel cette image ne peut pas être enregistrée ici.</translation>
    </message>
    <message>
        <source>Choose one of the offered formats, or a name without that extension.</source>
        <translation>Choisissez l’un des formats proposés, ou un nom sans cette extension.</translation>
    </message>
    <message>
        <source>Only files of this computer can be loaded.</source>
        <translation>Seuls les fichiers de cet ordinateur peuvent être chargés.</translation>
    </message>
    <message>
        <source>Loading data&#xa0;…</source>
        <translation>Chargement des données&#xa0;…</translation>
    </message>
    <message>
        <source>Series %1 of %2</source>
        <translation>Série %1 sur %2</translation>
    </message>
    <message>
        <source>Series %1 of %2 (echo time %3 ms)</source>
        <translation>Série %1 sur %2 (temps d’écho %3 ms)</translation>
    </message>
    <message>
        <source>no file of the chosen series and echo time is left</source>
        <translation>il ne reste aucun fichier de la série et du temps d’écho choisis</translation>
    </message>
    <message>
        <source>No file of the series has an Image Position (Patient): its slices could not be placed, and stand in Instance Number order.</source>
        <translation>Aucun fichier de la série n&apos;a d&apos;Image Position (Patient)&#xa0;: ses coupes n&apos;ont pas pu être placées et sont rangées dans l&apos;ordre de l&apos;Instance Number.</translation>
    </message>
    <message>
        <source>none</source>
        <translation>aucune</translation>
    </message>
    <message>
        <source>%1 lies %2 mm off the line the other slices&apos; positions run along: the slices are not stacked along one line.</source>
        <translation>%1 se trouve à %2 mm de la ligne le long de laquelle s&apos;alignent les positions des autres coupes&#xa0;: les coupes ne sont pas empilées le long d&apos;une ligne.</translation>
    </message>
    <message>
        <source>%1 and %2 differ in Image Orientation (Patient) (%3 and %4): the files of one volume must share one orientation.</source>
        <translation>%1 et %2 diffèrent par leur Image Orientation (Patient) (%3 et %4)&#xa0;: les fichiers d&apos;un volume doivent partager une même orientation.</translation>
    </message>
    <message>
        <source>The DICOM series %1 was not loaded: its %2 files do not share one orientation.</source>
        <translation>La série DICOM %1 n’a pas été chargée&#xa0;: ses %2 fichiers ne partagent pas une même orientation.</translation>
    </message>
    <message>
        <source>%1 lies %2 mm beside the slice normal through %3: the stack is tilted; its slices&apos; positions do not run along the slice normal.</source>
        <translation>%1 se trouve à %2 mm de la normale aux coupes passant par %3&#xa0;: la pile est inclinée&#xa0;; les positions de ses coupes ne suivent pas la normale aux coupes.</translation>
    </message>
    <message>
        <source>(no description)</source>
        <translation>(sans description)</translation>
    </message>
    <message numerus="yes">
        <source>Series %1: %2 (%3 file(s))</source>
        <translation>
            <numerusform>Série %1&#xa0;: %2 (%3 fichier)</numerusform>
            <numerusform>Série %1&#xa0;: %2 (%3 fichiers)</numerusform>
        </translation>
    </message>
    <message>
        <source>The contours have been saved, but their metrics table could not be written to “%1”.</source>
        <translation>Les contours ont été enregistrés, mais leur tableau de mesures n&apos;a pas pu être écrit dans « %1 ».</translation>
    </message>
    <message>
        <source>Series %1: %2</source>
        <translation>Série %1&#xa0;: %2</translation>
    </message>
    <message>
        <source>%1 in %2: %3</source>
        <comment>a series as its row named it, its folder, why it is refused</comment>
        <translation>%1 dans %2&#xa0;: %3</translation>
    </message>
    <message numerus="yes">
        <source>%1: %2 (%4 of the series&apos; %3 files are damaged; its slices would have a gap)</source>
        <translation>
            <numerusform>%1&#xa0;: %2 (%4 des %3 fichiers de la série est endommagé&#xa0;; ses coupes auraient une lacune)</numerusform>
            <numerusform>%1&#xa0;: %2 (%4 des %3 fichiers de la série sont endommagés&#xa0;; ses coupes auraient une lacune)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 file(s) of the folder could not be read:</source>
        <translation>
            <numerusform>%1 fichier du dossier n&apos;a pas pu être lu&#xa0;:</numerusform>
            <numerusform>%1 fichiers du dossier n&apos;ont pas pu être lus&#xa0;:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%2 file(s) in %1 could not be read:</source>
        <translation>
            <numerusform>%2 fichier de %1 n&apos;a pas pu être lu&#xa0;:</numerusform>
            <numerusform>%2 fichiers de %1 n&apos;ont pas pu être lus&#xa0;:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 file(s) of its folder that could not be read may belong to it.</source>
        <translation>
            <numerusform>%1 fichier de son dossier qui n&apos;a pas pu être lu peut lui appartenir.</numerusform>
            <numerusform>%1 fichiers de son dossier qui n&apos;ont pas pu être lus peuvent lui appartenir.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The DICOM series %1 was not loaded: its %2 files share %3 image positions, and they do not split into one volume per echo time.</source>
        <translation>
            <numerusform>La série DICOM %1 n’a pas été chargée&#xa0;: ses %2 fichiers se partagent %3 position d’image et ne se répartissent pas en un volume par temps d’écho.</numerusform>
            <numerusform>La série DICOM %1 n’a pas été chargée&#xa0;: ses %2 fichiers se partagent %3 positions d’image et ne se répartissent pas en un volume par temps d’écho.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1; %2</source>
        <comment>a series&apos; patient and description</comment>
        <translation>%1 ; %2</translation>
    </message>
    <message>
        <source>No DICOM series could be found at this location in the file system.</source>
        <translation>Aucune série DICOM n&apos;a été trouvée à cet emplacement du système de fichiers.</translation>
    </message>
    <message>
        <source>The DICOM files in %1 were not loaded: a save into the folder was cut off.</source>
        <translation>Les fichiers DICOM de %1 n’ont pas été chargés : un enregistrement dans le dossier a été interrompu.</translation>
    </message>
    <message>
        <source>The DICOM files in %1 could not be scanned.</source>
        <translation>Les fichiers DICOM de %1 n’ont pas pu être parcourus.</translation>
    </message>
    <message numerus="yes">
        <source>%2 DICOM series in %1 could not be loaded.</source>
        <translation>
            <numerusform>%2 série DICOM de %1 n&apos;a pas pu être chargée.</numerusform>
            <numerusform>%2 séries DICOM de %1 n&apos;ont pas pu être chargées.</numerusform>
        </translation>
    </message>
    <message>
        <source>; </source>
        <comment>between the numbers of an orientation</comment>
        <translation> ; </translation>
    </message>
</context>
<context>
    <name>ImagePropertiesDialog</name>
    <message>
        <source>Image Properties</source>
        <translation>Propriétés de l&apos;image</translation>
    </message>
    <message>
        <source>Properties of %1</source>
        <translation>Propriétés de %1</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Général</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Propriétés</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>- none -</source>
        <translation>- aucune -</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nom&#xa0;:</translation>
    </message>
    <message>
        <source>pixmap image</source>
        <translation>image pixmap</translation>
    </message>
    <message>
        <source>Sliced contours</source>
        <translation>Contours par coupe</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>inconnu</translation>
    </message>
    <message>
        <source>Image type:</source>
        <translation>Type d&apos;image&#xa0;:</translation>
    </message>
    <message>
        <source>Signature:</source>
        <translation>Signature&#xa0;:</translation>
    </message>
    <message>
        <source>Dimensions [mm×mm×mm]:</source>
        <translation>Dimensions [mm×mm×mm]&#xa0;:</translation>
    </message>
    <message>
        <source>%1×%2×%3</source>
        <translation>%1×%2×%3</translation>
    </message>
    <message>
        <source>Dimensions [Pixel×Pixel×Pixel]:</source>
        <translation>Dimensions [pixel×pixel×pixel]&#xa0;:</translation>
    </message>
    <message>
        <source>Spacing [mm×mm×mm]:</source>
        <translation>Espacement [mm×mm×mm]&#xa0;:</translation>
    </message>
    <message>
        <source>Granularity [mm]:</source>
        <translation>Granularité [mm]&#xa0;:</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>Significant z Positions [mm]:</source>
        <translation>Positions z significatives [mm]&#xa0;:</translation>
    </message>
    <message>
        <source>Property</source>
        <translation>Propriété</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Valeur</translation>
    </message>
    <message>
        <source>; </source>
        <comment>between two positions</comment>
        <translation> ; </translation>
    </message>
</context>
<context>
    <name>InteractiveDicomUnserializerDialog</name>
    <message>
        <source>Load Dicom series</source>
        <translation>Charger une série DICOM</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Nom de fichier</translation>
    </message>
    <message>
        <source>Patient</source>
        <translation>Patient</translation>
    </message>
    <message>
        <source>Series</source>
        <translation>Série</translation>
    </message>
    <message>
        <source>Add directory ...</source>
        <translation>Ajouter un dossier ...</translation>
    </message>
    <message>
        <source>Add files ...</source>
        <translation>Ajouter des fichiers ...</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Monter</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Descendre</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Sélectionner</translation>
    </message>
    <message>
        <source>Unselect</source>
        <translation>Désélectionner</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Fichiers</translation>
    </message>
    <message>
        <source>Property</source>
        <translation>Propriété</translation>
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
        <translation>Légende&#xa0;: *) nombre de valeurs distinctes **) ~ après filtrage</translation>
    </message>
    <message>
        <source>[meta property name]</source>
        <translation>[nom de la méta-propriété]</translation>
    </message>
    <message>
        <source>Axis</source>
        <translation>Axe</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filtre</translation>
    </message>
    <message>
        <source>Filters and Axes</source>
        <translation>Filtres et axes</translation>
    </message>
    <message>
        <source>not yet implemented</source>
        <translation>pas encore implémenté</translation>
    </message>
    <message>
        <source>[patient]</source>
        <translation>[patient]</translation>
    </message>
    <message>
        <source>[series]</source>
        <translation>[série]</translation>
    </message>
    <message>
        <source>Gathering metadata</source>
        <translation>Collecte des métadonnées</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Copy</source>
        <translation>Copier</translation>
    </message>
    <message>
        <source>Copies the selection from the properties table to the clipboard</source>
        <translation>Copie la sélection du tableau des propriétés dans le presse-papiers</translation>
    </message>
    <message>
        <source>Icon View</source>
        <translation>Vue en icônes</translation>
    </message>
    <message>
        <source>Properties Table</source>
        <translation>Tableau des propriétés</translation>
    </message>
    <message>
        <source>Image List</source>
        <translation>Liste des images</translation>
    </message>
    <message>
        <source>:/icons/tivore.png</source>
        <translation>:/icons/tivore.png</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>&amp;Open Single File ...</source>
        <translation>&amp;Ouvrir un fichier ...</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>Open &amp;Dicom Series ...</source>
        <translation>Ouvrir une série &amp;DICOM ...</translation>
    </message>
    <message>
        <source>Open Dicom Series with Input Filter ...</source>
        <translation>Ouvrir une série DICOM avec filtre d&apos;entrée ...</translation>
    </message>
    <message>
        <source>Close Image</source>
        <translation>Fermer l&apos;image</translation>
    </message>
    <message>
        <source>&amp;Save as Single File ...</source>
        <translation>&amp;Enregistrer dans un fichier ...</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Save as Dicom Series ...</source>
        <translation>Enregistrer en série DICOM ...</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Nouveau</translation>
    </message>
    <message>
        <source>New sliced contours</source>
        <translation>Nouveaux contours par coupe</translation>
    </message>
    <message>
        <source>New slice selector</source>
        <translation>Nouveau sélecteur de coupe</translation>
    </message>
    <message>
        <source>Add fragment ...</source>
        <translation>Ajouter un fragment ...</translation>
    </message>
    <message>
        <source>Extract Edge Points ...</source>
        <translation>Extraire les points de bord ...</translation>
    </message>
    <message>
        <source>Triangulate</source>
        <translation>Trianguler</translation>
    </message>
    <message>
        <source>Align</source>
        <translation>Recaler</translation>
    </message>
    <message>
        <source>Measure Thickness ...</source>
        <translation>Mesurer l&apos;épaisseur ...</translation>
    </message>
    <message>
        <source>Color Triangulation</source>
        <translation>Colorer la triangulation</translation>
    </message>
    <message>
        <source>Rasterize ...</source>
        <translation>Rastériser ...</translation>
    </message>
    <message>
        <source>Mirror ...</source>
        <translation>Symétrie ...</translation>
    </message>
    <message>
        <source>Set selector plane ...</source>
        <translation>Définir le plan du sélecteur ...</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Affichage</translation>
    </message>
    <message>
        <source>Show in new view ...</source>
        <translation>Afficher dans une nouvelle vue ...</translation>
    </message>
    <message>
        <source>Show metrics ...</source>
        <translation>Afficher les mesures ...</translation>
    </message>
    <message>
        <source>Show center of mass ...</source>
        <translation>Afficher le centre de masse ...</translation>
    </message>
    <message>
        <source>Properties ...</source>
        <translation>Propriétés ...</translation>
    </message>
    <message>
        <source>Procedures</source>
        <translation>Procédures</translation>
    </message>
    <message>
        <source>Start Segmentation of Patella ...</source>
        <translation>Démarrer la segmentation de la rotule ...</translation>
    </message>
    <message>
        <source>Start Segmentation of Femur and Tibia ...</source>
        <translation>Démarrer la segmentation du fémur et du tibia ...</translation>
    </message>
    <message>
        <source>Test Mesh Alignment ...</source>
        <translation>Tester le recalage de maillages ...</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>Show Online Help</source>
        <translation>Afficher l&apos;aide en ligne</translation>
    </message>
    <message>
        <source>How to Acknowledge ...</source>
        <translation>Citer Tivore ...</translation>
    </message>
    <message>
        <source>About Tivore ...</source>
        <translation>À propos de Tivore ...</translation>
    </message>
    <message>
        <source>About Qt ...</source>
        <translation>À propos de Qt ...</translation>
    </message>
    <message>
        <source>Open Single File (obsolete) ...</source>
        <translation>Ouvrir un fichier (obsolète) ...</translation>
    </message>
    <message>
        <source>Show edge point histograms</source>
        <translation>Afficher les histogrammes des points de bord</translation>
    </message>
    <message>
        <source>Load Contour of Patella...</source>
        <translation>Charger le contour de la rotule...</translation>
    </message>
    <message>
        <source>Load Segmentation of Patella ...</source>
        <translation>Charger la segmentation de la rotule ...</translation>
    </message>
    <message>
        <source>Tivore</source>
        <translation>Tivore</translation>
    </message>
    <message>
        <source>Tissue Volume Reconstruction for cartilage of the knee</source>
        <translation>Reconstruction du volume tissulaire pour le cartilage du genou</translation>
    </message>
    <message>
        <source>Written by the Tivore developers on the VARO imaging library.</source>
        <translation>Écrit par les développeurs de Tivore sur la base de la bibliothèque d&apos;imagerie VARO.</translation>
    </message>
    <message>
        <source>compiled using Qt version</source>
        <translation>compilé avec Qt version</translation>
    </message>
    <message>
        <source>as of</source>
        <translation>du</translation>
    </message>
    <message>
        <source>About Tivore</source>
        <translation>À propos de Tivore</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Open a single file</source>
        <translation>Ouvrir un fichier</translation>
    </message>
    <message>
        <source>Select a directory containing the series.</source>
        <translation>Choisissez le dossier qui contient la série.</translation>
    </message>
    <message>
        <source>Checking directory …</source>
        <translation>Vérification du dossier …</translation>
    </message>
    <message>
        <source>Opening DICOM series …</source>
        <translation>Ouverture de la série DICOM …</translation>
    </message>
    <message>
        <source>Select a directory to save the series.</source>
        <translation>Choisissez le dossier où enregistrer la série.</translation>
    </message>
    <message>
        <source>Save as Dicom series</source>
        <translation>Enregistrer en série DICOM</translation>
    </message>
    <message>
        <source>new sliced contours</source>
        <translation>nouveaux contours par coupe</translation>
    </message>
    <message>
        <source>selected slice from %1</source>
        <translation>coupe sélectionnée de %1</translation>
    </message>
    <message>
        <source>Enter a name for the new fragment:</source>
        <translation>Saisissez un nom pour le nouveau fragment&#xa0;:</translation>
    </message>
    <message>
        <source>Mirror %1</source>
        <translation>Symétrie de %1</translation>
    </message>
    <message>
        <source>Select the axis to be mirrored. %1 will be mirrored against the (hyper-)plane orthgonal to this axis located at the image&apos;s center with respect to this axis.</source>
        <translation>Choisissez l&apos;axe de la symétrie. %1 sera réfléchi par rapport à l&apos;(hyper)plan orthogonal à cet axe qui passe par le centre de l&apos;image le long de cet axe.</translation>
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
        <translation>Sélecteur de coupe</translation>
    </message>
    <message>
        <source>Set selected plane</source>
        <translation>Définir le plan sélectionné</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>No mesh fragments found in selection. Thickness can therefore not be measured.</source>
        <translation>La sélection ne contient aucun fragment de maillage. L&apos;épaisseur ne peut donc pas être mesurée.</translation>
    </message>
    <message>
        <source>Thickness Measurement</source>
        <translation>Mesure d&apos;épaisseur</translation>
    </message>
    <message>
        <source>The thickness will be measured between two fragments (which may be the same). The thickness values will be assigned to points on the base fragment.</source>
        <translation>L&apos;épaisseur sera mesurée entre deux fragments (éventuellement identiques). Les valeurs d&apos;épaisseur seront attribuées aux points du fragment de base.</translation>
    </message>
    <message>
        <source>base fragment</source>
        <translation>fragment de base</translation>
    </message>
    <message>
        <source>remote fragment</source>
        <translation>fragment opposé</translation>
    </message>
    <message>
        <source>neue Dickenmessung</source>
        <translation>nouvelle mesure d&apos;épaisseur</translation>
    </message>
    <message>
        <source>%1 is empty, but would have to contain at least one fragment.</source>
        <translation>%1 est vide, mais devrait contenir au moins un fragment.</translation>
    </message>
    <message>
        <source>Mesh Fragment Alignment</source>
        <translation>Recalage de fragments de maillage</translation>
    </message>
    <message>
        <source>The free fragment will be aligned to the base fragment.</source>
        <translation>Le fragment libre sera recalé sur le fragment de base.</translation>
    </message>
    <message>
        <source>free fragment</source>
        <translation>fragment libre</translation>
    </message>
    <message>
        <source>Coloring of %1 according to %2</source>
        <translation>Coloration de %1 selon %2</translation>
    </message>
    <message>
        <source>%1 cannot be rasterized to a grid of %2×%3×%4 voxels: there is not enough memory for it.</source>
        <translation>%1 ne peut pas être rastérisé sur une grille de %2×%3×%4 voxels&#xa0;: la mémoire est insuffisante.</translation>
    </message>
    <message>
        <source>thickness of %s</source>
        <translation>épaisseur de %s</translation>
    </message>
    <message>
        <source>minimum thickness of %s</source>
        <translation>épaisseur minimale de %s</translation>
    </message>
    <message>
        <source>coloring of %1 according to thickness</source>
        <translation>coloration de %1 selon l&apos;épaisseur</translation>
    </message>
    <message>
        <source>coloring of %1 according to minimum thickness</source>
        <translation>coloration de %1 selon l&apos;épaisseur minimale</translation>
    </message>
    <message>
        <source>Segmentation of %s</source>
        <translation>Segmentation de %s</translation>
    </message>
    <message>
        <source>patellar cartilage</source>
        <translation>cartilage patellaire</translation>
    </message>
    <message>
        <source>cartilage bone interface</source>
        <translation>interface cartilage-os</translation>
    </message>
    <message>
        <source>cartilage surface</source>
        <translation>surface du cartilage</translation>
    </message>
    <message>
        <source>Do you want the thickness to be automatically calculated? Note that this might impact performance during segmentation.</source>
        <translation>Voulez-vous que l&apos;épaisseur soit calculée automatiquement&#xa0;? Notez que cela peut ralentir la segmentation.</translation>
    </message>
    <message>
        <source>femoral cartilage</source>
        <translation>cartilage fémoral</translation>
    </message>
    <message>
        <source>tibial cartilage</source>
        <translation>cartilage tibial</translation>
    </message>
    <message>
        <source>femoral cartilage bone interface</source>
        <translation>interface cartilage-os fémorale</translation>
    </message>
    <message>
        <source>femoral cartilage surface</source>
        <translation>surface du cartilage fémoral</translation>
    </message>
    <message>
        <source>tibial cartilage bone interface</source>
        <translation>interface cartilage-os tibiale</translation>
    </message>
    <message>
        <source>tibial cartilage surface</source>
        <translation>surface du cartilage tibial</translation>
    </message>
    <message>
        <source>Fragments in %1</source>
        <translation>Fragments de %1</translation>
    </message>
    <message>
        <source>base</source>
        <translation>base</translation>
    </message>
    <message>
        <source>free</source>
        <translation>libre</translation>
    </message>
    <message>
        <source>distance of aligned from base fragment</source>
        <translation>distance du fragment recalé au fragment de base</translation>
    </message>
    <message>
        <source>coloring of base fragment according to distance of aligned fragment</source>
        <translation>coloration du fragment de base selon la distance du fragment recalé</translation>
    </message>
    <message>
        <source>Load the segmentation</source>
        <translation>Charger la segmentation</translation>
    </message>
    <message>
        <source>Reload of %1</source>
        <translation>%1 (rechargé)</translation>
    </message>
    <message>
        <source>#in-plane centers of mass
</source>
        <translation>#centres de masse dans le plan de coupe
</translation>
    </message>
    <message>
        <source>#slice	x	y
</source>
        <translation>#coupe	x	y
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
        <translation>Centre de masse de %1</translation>
    </message>
    <message>
        <source>In-plane Centers of Mass of %1 (voxel values minus 100) copied to clipboard.</source>
        <translation>Centres de masse de %1 dans le plan de coupe (valeurs des voxels moins 100) copiés dans le presse-papiers.</translation>
    </message>
    <message>
        <source>Select Thickness Definition</source>
        <translation>Choisir la définition de l&apos;épaisseur</translation>
    </message>
    <message>
        <source>The thickness of an irregularly shaped object may be defined in several ways. Select the definition to be used in this thickness measurement.</source>
        <translation>L&apos;épaisseur d&apos;un objet de forme irrégulière peut être définie de plusieurs façons. Choisissez la définition à utiliser pour cette mesure d&apos;épaisseur.</translation>
    </message>
    <message>
        <source>perpendicular to %1</source>
        <translation>perpendiculaire à %1</translation>
    </message>
    <message>
        <source>minimal distance</source>
        <translation>distance minimale</translation>
    </message>
    <message>
        <source>Color %1</source>
        <translation>Colorer %1</translation>
    </message>
    <message>
        <source>Select the fragment of %1 you want to be colored.</source>
        <translation>Choisissez le fragment de %1 à colorer.</translation>
    </message>
    <message>
        <source>Set up rasterization of %1</source>
        <translation>Paramétrer la rastérisation de %1</translation>
    </message>
    <message>
        <source>all supported Files (*.dcm *.mhd *.bmp *.vis *.hdr)
DICOM Images (*.dcm)
Meta Images (*.mhd)
Windows Bitmaps (*.bmp)
Zavivaroru VIS Files (*.vis)
Analyze Image (*.hdr)</source>
        <translation>tous les fichiers pris en charge (*.dcm *.mhd *.bmp *.vis *.hdr)
Images DICOM (*.dcm)
Images MetaImage (*.mhd)
Bitmaps Windows (*.bmp)
Fichiers VIS Zavivaroru (*.vis)
Image Analyze (*.hdr)</translation>
    </message>
    <message>
        <source>Reading DICOM files …</source>
        <translation>Lecture des fichiers DICOM …</translation>
    </message>
    <message>
        <source>The contours “%1” have changed since they were last saved.</source>
        <translation>Les contours « %1 » ont été modifiés depuis leur dernier enregistrement.</translation>
    </message>
    <message>
        <source>Do you want to save them before they are closed?</source>
        <translation>Voulez-vous les enregistrer avant de les fermer&#xa0;?</translation>
    </message>
    <message>
        <source>%1 cannot be rasterized to a grid of %2×%3×%4 voxels: no off-screen OpenGL framebuffer of that size could be made.</source>
        <translation>%1 ne peut pas être rastérisé sur une grille de %2×%3×%4 voxels&#xa0;: aucun framebuffer OpenGL hors écran de cette taille n’a pu être créé.</translation>
    </message>
    <message>
        <source>all supported Files (*.mhd *.bmp *.vis *.hdr)
Meta Images (*.mhd)
Windows Bitmaps (*.bmp)
Zavivaroru VIS Files (*.vis)
Analyze Image (*.hdr)</source>
        <translation>tous les fichiers pris en charge (*.mhd *.bmp *.vis *.hdr)
Images MetaImage (*.mhd)
Bitmaps Windows (*.bmp)
Fichiers VIS Zavivaroru (*.vis)
Image Analyze (*.hdr)</translation>
    </message>
    <message>
        <source>Not loaded:</source>
        <translation>Non chargées&#xa0;:</translation>
    </message>
    <message numerus="yes">
        <source>%1 DICOM series will be loaded.</source>
        <translation>
            <numerusform>%1 série DICOM sera chargée.</numerusform>
            <numerusform>%1 séries DICOM seront chargées.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>QApplication</name>
    <message>
        <source>Lade ...</source>
        <translation>Chargement ...</translation>
    </message>
    <message>
        <source>Lade Sprachunterstützung ...</source>
        <translation>Chargement de la prise en charge linguistique ...</translation>
    </message>
    <message>
        <source>Installiere Sprachunterstützung (deutsch) ...</source>
        <translation>Installation de la prise en charge linguistique (allemand) ...</translation>
    </message>
    <message>
        <source>Installiere Sprachunterstützung (englisch) ...</source>
        <translation>Installation de la prise en charge linguistique (anglais) ...</translation>
    </message>
    <message>
        <source>Installiere Sprachunterstützung (französisch) ...</source>
        <translation>Installation de la prise en charge linguistique (français) ...</translation>
    </message>
    <message>
        <source>Installiere Sprachunterstützung (Landessprache) ...</source>
        <translation>Installation de la prise en charge linguistique (langue du système) ...</translation>
    </message>
    <message>
        <source>Preparing user interface, and loading images ...</source>
        <translation>Préparation de l&apos;interface utilisateur et chargement des images ...</translation>
    </message>
    <message>
        <source>... finished.</source>
        <translation>... terminé.</translation>
    </message>
</context>
<context>
    <name>QCoreApplication</name>
    <message>
        <source>Text file</source>
        <translation>Fichier texte</translation>
    </message>
    <message>
        <source>Zavivaroru VIS format</source>
        <translation>Format VIS Zavivaroru</translation>
    </message>
    <message>
        <source>Text (tab separated values)</source>
        <translation>Texte (valeurs séparées par des tabulations)</translation>
    </message>
    <message>
        <source>Analyze file</source>
        <translation>Fichier Analyze</translation>
    </message>
    <message>
        <source>MetaImage file</source>
        <translation>Fichier MetaImage</translation>
    </message>
    <message>
        <source>Windows bitmap</source>
        <translation>Bitmap Windows</translation>
    </message>
    <message>
        <source>Dicom file</source>
        <translation>Fichier DICOM</translation>
    </message>
    <message>
        <source>Dicom Series</source>
        <translation>Série DICOM</translation>
    </message>
    <message>
        <source>Sliced Contours</source>
        <translation>Contours par coupe</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>The image being loaded consists of %1x%2x%3 voxels without information on physical dimensions. Enter one voxel&apos;s dimensions.</source>
        <translation>L&apos;image en cours de chargement comporte %1x%2x%3 voxels, sans information sur les dimensions physiques. Saisissez les dimensions d&apos;un voxel.</translation>
    </message>
    <message>
        <source>voxel x size:</source>
        <translation>taille du voxel en x&#xa0;:</translation>
    </message>
    <message>
        <source>voxel y size:</source>
        <translation>taille du voxel en y&#xa0;:</translation>
    </message>
    <message>
        <source>voxel z size:</source>
        <translation>taille du voxel en z&#xa0;:</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>%1 will be rasterized to a rectilinear grid image. Enter the grid spacing and grid size (in voxels) below.</source>
        <translation>%1 sera rastérisé en une image sur grille rectiligne. Saisissez ci-dessous l&apos;espacement et la taille de la grille (en voxels).</translation>
    </message>
    <message>
        <source>voxel x size [mm]:</source>
        <translation>taille du voxel en x [mm]&#xa0;:</translation>
    </message>
    <message>
        <source>voxel y size [mm]:</source>
        <translation>taille du voxel en y [mm]&#xa0;:</translation>
    </message>
    <message>
        <source>voxel z size [mm]:</source>
        <translation>taille du voxel en z [mm]&#xa0;:</translation>
    </message>
    <message>
        <source>rastered image x size [voxels]:</source>
        <translation>taille de l&apos;image rastérisée en x [voxels]&#xa0;:</translation>
    </message>
    <message>
        <source>rastered image y size [voxels]:</source>
        <translation>taille de l&apos;image rastérisée en y [voxels]&#xa0;:</translation>
    </message>
    <message>
        <source>rastered image z size [voxels]:</source>
        <translation>taille de l&apos;image rastérisée en z [voxels]&#xa0;:</translation>
    </message>
    <message>
        <source>The voxel size was not given.</source>
        <translation>La taille des voxels n&apos;a pas été indiquée.</translation>
    </message>
</context>
<context>
    <name>QStackedSliceView</name>
    <message>
        <source>Stacked Slice View</source>
        <translation>Vue des coupes empilées</translation>
    </message>
    <message>
        <source>x = %L1 mm; y = %L2 mm; z = %L3 mm</source>
        <translation>x = %L1 mm&#xa0;; y = %L2 mm&#xa0;; z = %L3 mm</translation>
    </message>
    <message>
        <source>Tracing edges requires a Sliced Contours Fragment to be selected for editing.</source>
        <translation>Le tracé le long des bords nécessite qu&apos;un fragment de contours par coupe soit sélectionné pour l&apos;édition.</translation>
    </message>
    <message>
        <source>%1 mm will be replaced.</source>
        <translation>%1 mm seront remplacés.</translation>
    </message>
    <message>
        <source>Use the left button of the mouse first to set a start point.</source>
        <translation>Placez d&apos;abord un point de départ avec le bouton gauche de la souris.</translation>
    </message>
    <message>
        <source>Guessing edges requires a Sliced Contours Fragment to be selected for editing.</source>
        <translation>L&apos;estimation des bords nécessite qu&apos;un fragment de contours par coupe soit sélectionné pour l&apos;édition.</translation>
    </message>
    <message>
        <source>Unable to guess a segment.</source>
        <translation>Impossible d&apos;estimer un segment.</translation>
    </message>
    <message>
        <source>Erasing single contour points not yet implemented. Hold the Shift key and click to erase a contour segment.</source>
        <translation>L&apos;effacement de points de contour isolés n&apos;est pas encore implémenté. Maintenez la touche Maj enfoncée et cliquez pour effacer un segment de contour.</translation>
    </message>
    <message>
        <source>Erasing requires a Sliced Contours Fragment to be selected for editing.</source>
        <translation>L&apos;effacement nécessite qu&apos;un fragment de contours par coupe soit sélectionné pour l&apos;édition.</translation>
    </message>
</context>
<context>
    <name>QStackedSliceViewer</name>
    <message>
        <source>Stacked Slice Viewer</source>
        <translation>Visionneuse de coupes empilées</translation>
    </message>
    <message>
        <source>Perspective</source>
        <translation>Perspective</translation>
    </message>
    <message>
        <source>allows to adjust the parameters of the projection</source>
        <translation>permet de régler les paramètres de la projection</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>Fenêtrage</translation>
    </message>
    <message>
        <source>allows to adjust brightness and contrast</source>
        <translation>permet de régler la luminosité et le contraste</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Déplacer</translation>
    </message>
    <message>
        <source>enables moving the displayed image around the screen</source>
        <translation>permet de déplacer l&apos;image affichée à l&apos;écran</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>allows to adjust the magnification of the display</source>
        <translation>permet de régler le grossissement de l&apos;affichage</translation>
    </message>
    <message>
        <source>Trace</source>
        <translation>Tracer</translation>
    </message>
    <message>
        <source>enables drawing contours along automatically detected edge points</source>
        <translation>permet de tracer des contours le long de points de bord détectés automatiquement</translation>
    </message>
    <message>
        <source>Guess</source>
        <translation>Estimer</translation>
    </message>
    <message>
        <source>enables semi-automatic detection of contours</source>
        <translation>permet la détection semi-automatique des contours</translation>
    </message>
    <message>
        <source>Erase</source>
        <translation>Effacer</translation>
    </message>
    <message>
        <source>can be used to delete contour points or segments</source>
        <translation>permet de supprimer des points ou des segments de contour</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Charger</translation>
    </message>
    <message>
        <source>enables loading contours of all slices</source>
        <translation>permet de charger les contours de toutes les coupes</translation>
    </message>
    <message>
        <source>Screenshot</source>
        <translation>Capture d&apos;écran</translation>
    </message>
    <message>
        <source>Image Composition Tree</source>
        <translation>Composition de l&apos;image</translation>
    </message>
    <message>
        <source>The screenshot could not be saved.</source>
        <translation>La capture d&apos;écran n&apos;a pas pu être enregistrée.</translation>
    </message>
    <message>
        <source>Save Screenshot as</source>
        <translation>Enregistrer la capture d&apos;écran sous</translation>
    </message>
    <message>
        <source>JPEG Image (*.jpg)
Portable Network Graphics (*.png)</source>
        <translation>Image JPEG (*.jpg)
Portable Network Graphics (*.png)</translation>
    </message>
</context>
<context>
    <name>RasterizerObject</name>
    <message>
        <source>Rasterization of %1</source>
        <translation>Rastérisation de %1</translation>
    </message>
    <message>
        <source>raster value</source>
        <translation>valeur de rastérisation</translation>
    </message>
</context>
<context>
    <name>SaveFailure</name>
    <message>
        <source>The image could not be written in this format.</source>
        <translation>L&apos;image n&apos;a pas pu être écrite dans ce format.</translation>
    </message>
    <message>
        <source>There is no space left on the disk.</source>
        <translation>Il n&apos;y a plus de place sur le disque.</translation>
    </message>
    <message>
        <source>You have no permission to write there.</source>
        <translation>Vous n&apos;avez pas le droit d&apos;y écrire.</translation>
    </message>
    <message>
        <source>The disk can only be read.</source>
        <translation>Le disque est en lecture seule.</translation>
    </message>
    <message>
        <source>The folder does not exist.</source>
        <translation>Le dossier n&apos;existe pas.</translation>
    </message>
    <message>
        <source>A part of the path is not a folder.</source>
        <translation>Une partie du chemin n&apos;est pas un dossier.</translation>
    </message>
    <message>
        <source>A folder has that name.</source>
        <translation>Un dossier porte ce nom.</translation>
    </message>
    <message>
        <source>Something that is not a file has that name.</source>
        <translation>Quelque chose qui n&apos;est pas un fichier porte ce nom.</translation>
    </message>
    <message>
        <source>The file would be larger than the system allows.</source>
        <translation>Le fichier serait plus grand que le système ne le permet.</translation>
    </message>
    <message>
        <source>The name is too long.</source>
        <translation>Le nom est trop long.</translation>
    </message>
    <message>
        <source>“%1”: %2</source>
        <translation>« %1 »&#xa0;: %2</translation>
    </message>
    <message>
        <source>A device has that name.</source>
        <translation>Un périphérique porte ce nom.</translation>
    </message>
    <message>
        <source>A pipe has that name.</source>
        <translation>Un tube porte ce nom.</translation>
    </message>
    <message>
        <source>A socket has that name.</source>
        <translation>Un socket porte ce nom.</translation>
    </message>
    <message>
        <source>Every file saved so far was put back: nothing has changed.</source>
        <translation>Chaque fichier enregistré jusque-là a été remis en place&#xa0;: rien n&apos;a changé.</translation>
    </message>
    <message>
        <source>Not every file saved so far could be put back.</source>
        <translation>Les fichiers enregistrés jusque-là n&apos;ont pas tous pu être remis en place.</translation>
    </message>
    <message>
        <source>New: %1.</source>
        <translation>Nouveaux&#xa0;: %1.</translation>
    </message>
    <message>
        <source>Still the earlier ones: %1.</source>
        <translation>Encore les anciens&#xa0;: %1.</translation>
    </message>
    <message>
        <source>Files that another program wrote have the names of the files to save; they are not replaced, and nothing was saved: %1.</source>
        <translation>Des fichiers écrits par un autre programme portent les noms des fichiers à enregistrer ; ils ne sont pas remplacés, et rien n’a été enregistré : %1.</translation>
    </message>
    <message>
        <source>The image was saved, but backups of the files it replaced could not be removed: %1. Until the image is saved there again, opening these files is refused as a save that was cut off.</source>
        <translation>L’image a été enregistrée, mais les copies de sauvegarde des fichiers remplacés n’ont pas pu être supprimées : %1. Tant que l’image n’y est pas enregistrée de nouveau, l’ouverture de ces fichiers est refusée comme un enregistrement interrompu.</translation>
    </message>
</context>
<context>
    <name>SliceSelector</name>
    <message>
        <source>%1 = %2 in %3</source>
        <translation>%1 = %2 dans %3</translation>
    </message>
</context>
<context>
    <name>SlicedContour</name>
    <message>
        <source>some Contour</source>
        <translation>un contour</translation>
    </message>
</context>
<context>
    <name>SlicedContoursFragment</name>
    <message>
        <source>some Fragment</source>
        <translation>un fragment</translation>
    </message>
</context>
<context>
    <name>SlicedContoursObject</name>
    <message>
        <source>Unnamed Contours</source>
        <translation>Contours sans nom</translation>
    </message>
</context>
<context>
    <name>SlicedContoursTriangulator</name>
    <message>
        <source>Triangulation of %1</source>
        <translation>Triangulation de %1</translation>
    </message>
    <message>
        <source>%1 (triangulated)</source>
        <translation>%1 (triangulé)</translation>
    </message>
</context>
<context>
    <name>SlicedMetricsModel</name>
    <message>
        <source>MaxThicknes</source>
        <translation>Épaisseur maximale</translation>
    </message>
    <message>
        <source>AvMaxThickness</source>
        <translation>Moyenne des épaisseurs maximales</translation>
    </message>
    <message>
        <source>MeanThickness</source>
        <translation>Épaisseur moyenne</translation>
    </message>
    <message>
        <source>StdThickness</source>
        <translation>Écart type de l&apos;épaisseur</translation>
    </message>
    <message>
        <source>Sliced metrics cannot be computed for this image.</source>
        <translation>Les mesures par coupe ne peuvent pas être calculées pour cette image.</translation>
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
        <translation>non disponible</translation>
    </message>
    <message>
        <source>%L1 mm</source>
        <translation>%L1 mm</translation>
    </message>
    <message>
        <source>at z = %L1 mm</source>
        <translation>à z = %L1 mm</translation>
    </message>
    <message>
        <source>area/length of section at z = %L1 mm</source>
        <translation>aire/longueur dans la coupe à z = %L1 mm</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>Total (corrected)</source>
        <translation>Total (corrigé)</translation>
    </message>
</context>
<context>
    <name>SlicedMetricsViewer</name>
    <message>
        <source>Metrics of %1</source>
        <translation>Mesures de %1</translation>
    </message>
</context>
<context>
    <name>TriMeshAligner</name>
    <message>
        <source>%1 aligned to %2</source>
        <translation>%1 recalé sur %2</translation>
    </message>
</context>
<context>
    <name>TriMeshDistanceMeasurer</name>
    <message>
        <source>some distance measurer for triangle meshes</source>
        <translation>un mesureur de distance pour maillages triangulaires</translation>
    </message>
</context>
<context>
    <name>VaroImageObject</name>
    <message>
        <source>range</source>
        <translation>plage de valeurs</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>AcknowledgementDialog</name>
    <message>
        <source>Acknowledging Usage of Tivore</source>
        <translation>Mentionner l'utilisation de Tivore</translation>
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
        <translation>Mentionnez l'utilisation de Tivore pour votre étude dans une</translation>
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
    <name>DistributionCorrectingSliceEdgePointExtractor</name>
    <message>
        <source>distribution corrected edge points in %1</source>
        <translation>points de contour corrigés en distribution dans %1</translation>
    </message>
</context>
<context>
    <name>EdgePointExtractor</name>
    <message>
        <source>edge points in %1</source>
        <translation>points de contour dans %1</translation>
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
    <name>VaroImageObject</name>
    <message>
        <source>range</source>
        <translation>plage</translation>
    </message>
</context>
</TS>

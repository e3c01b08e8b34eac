/*
 * Stores surfaces as faces held by value, guards them with a reader/writer lock and draws them
 * through fixed-function OpenGL. A container creates surfaces as Qt children and keeps its own
 * list of them; its drawing calls walk that list, and a child deleted from elsewhere drops out
 * through its destroyed signal. Changing a surface emits nothing, so whoever clears and refills it
 * must call announceRebuilt afterwards, or listeners go on working from the old faces.
 */
#include "segmentation/TriMesh.h"

#include <GL/gl.h>

#include <cmath>
#include <mutex>

using VARO::BRep::TriFace;

// ---------------------------------------------------------------- TriMeshFragment

TriMeshFragment::TriMeshFragment() = default;

TriMeshFragment::TriMeshFragment(const TriMeshFragment& other)
    : LabeledGraphicsObject(), VARO::BRep::Fragment<TriFace>()
{
    // The bases start out empty and are filled in the body, because the lock on other has to be
    // held before its faces are read.
    std::shared_lock<std::shared_mutex> lock(other.m_lock);
    setLabel(other.LabeledGraphicsObject::label());
    m_faces = other.m_faces;
}

TriMeshFragment::~TriMeshFragment()
{
    // Emitted before the lock is taken: a directly connected slot may wait for another thread's
    // snapshot to end, and that reader could never finish if this thread already held the write
    // lock.
    emit aboutToBeDestroyed(this);
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_faces.clear();
}

int TriMeshFragment::kind() const
{
    return GraphicsObjectKind::Mesh;
}

void TriMeshFragment::addFace(const TriFace& face)
{
    // The copy is made before the lock is taken: only the append is shared.
    TriFace copy(face);
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_faces.push_back(std::move(copy));
}

void TriMeshFragment::clear()
{
    // Declared outside the block so that it outlives the lock: the swap is brief whatever the
    // number of faces, and the old ones are freed after readers can get in again.
    FaceList gone;
    {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        gone.swap(m_faces);
    }
}

TriFace TriMeshFragment::face(int i) const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    if (i < 0 || static_cast<std::size_t>(i) >= m_faces.size())
        return TriFace();
    return m_faces[static_cast<std::size_t>(i)];
}

int TriMeshFragment::faceCount() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return static_cast<int>(m_faces.size());
}

VARO::BRep::Fragment<TriFace> TriMeshFragment::faceSnapshot() const
{
    VARO::BRep::Fragment<TriFace> copy;
    std::shared_lock<std::shared_mutex> lock(m_lock);
    copy.faces() = m_faces;
    return copy;
}

void TriMeshFragment::announceRebuilt()
{
    // Qualified because the updated(QObject*) of this class hides the inherited signal of the same
    // name. Both are sent since listeners differ: the distance measurer connects to the plain one,
    // the aligner to the one with an argument.
    emit GraphicsObject::updated();
    emit updated(this);
}

void TriMeshFragment::draw3D(GraphicsObjectRenderAdvisor*)
{
    GLfloat color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Lighting shades from the material rather than from the current colour, so the colour set by
    // the caller is read back and copied into the material.
    glGetFloatv(GL_CURRENT_COLOR, color);
    const GLfloat specular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, color);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 10.0f);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    for (const TriFace& face : m_faces) {
        const Maybe<Vector4d> n = face.normal();
        glBegin(GL_TRIANGLES);
        glNormal3d(n[0], n[1], n[2]);
        for (int k = 0; k < 3; ++k)
            glVertex4dv(face.vertex(k)->data());
        glEnd();
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_NORMALIZE);
    glDisable(GL_DEPTH_TEST);
}

bool TriMeshFragment::drawInPlane(GraphicsObjectRenderAdvisor*, const Vector4d& plane)
{
    const Maybe<Vector4d> cutting(plane);
    glBegin(GL_LINES);
    for (const TriFace& face : m_faces) {
        const LineSegment cut = face.intersect(cutting);
        // GL_LINES pairs vertices strictly in order, so a face without a cut is skipped before its
        // first vertex; a lone end point would be joined to the next face's cut.
        if (!cut.isValid())
            continue;
        const Maybe<Vector4d> a = cut.start().dehomogenized();
        const Maybe<Vector4d> b = cut.end().dehomogenized();
        glVertex4d(a[0], a[1], a[2], 1.0);
        glVertex4d(b[0], b[1], b[2], 1.0);
    }
    glEnd();
    return true;
}

// ---------------------------------------------------------------- TriMesh

TriMesh::TriMesh() = default;

TriMesh::~TriMesh() = default;

int TriMesh::kind() const
{
    return GraphicsObjectKind::Mesh;
}

// ---------------------------------------------------------------- TriMeshObject

TriMeshObject::TriMeshObject() = default;

TriMeshObject::~TriMeshObject()
{
    // The fragments go first, while this is still a mesh object, so that a
    // snapshot in progress elsewhere ends before anything else is torn down.
    const QList<Entry> fragments = m_fragments;
    const QList<QPair<QObject*, TriMesh*>> meshes = m_meshes;
    m_fragments.clear();
    m_meshes.clear();
    for (const Entry& entry : fragments) {
        // Drops the forget connection made at creation. Deleting a child also takes it out of its
        // Qt parent, so the QObject destructor does not delete it a second time.
        disconnect(entry.object, nullptr, this, nullptr);
        delete entry.fragment;
    }
    for (const auto& entry : meshes) {
        disconnect(entry.first, nullptr, this, nullptr);
        delete entry.second;
    }
}

TriMeshFragment* TriMeshObject::createFragment(const QString& label)
{
    auto* fragment = new TriMeshFragment();
    fragment->setParent(this);
    fragment->setLabel(label);
    // Kept as a plain QObject pointer because destroyed is emitted from the QObject destructor,
    // when the derived parts are already gone; forget compares addresses and never dereferences
    // them.
    QObject* object = fragment;
    m_fragments.append(Entry{object, fragment});
    connect(object, &QObject::destroyed, this, [this](QObject* gone) { forget(gone); });
    return fragment;
}

TriMesh* TriMeshObject::createMesh(const QString& label)
{
    auto* mesh = new TriMesh();
    mesh->setParent(this);
    mesh->setLabel(label);
    QObject* object = mesh;
    m_meshes.append(qMakePair(object, mesh));
    connect(object, &QObject::destroyed, this, [this](QObject* gone) { forget(gone); });
    return mesh;
}

void TriMeshObject::forget(QObject* object)
{
    // Runs from the end so that removeAt shifts only entries already checked.
    for (int i = m_fragments.size() - 1; i >= 0; --i)
        if (m_fragments[i].object == object)
            m_fragments.removeAt(i);
    for (int i = m_meshes.size() - 1; i >= 0; --i)
        if (m_meshes[i].first == object)
            m_meshes.removeAt(i);
}

TriMeshFragment* TriMeshObject::fragment(int i) const
{
    return i >= 0 && i < m_fragments.size() ? m_fragments[i].fragment : nullptr;
}

int TriMeshObject::kind() const
{
    return GraphicsObjectKind::Container;
}

int TriMeshObject::imageKind() const
{
    return ImageObjectKind::TriMesh;
}

int TriMeshObject::subObjectCount() const
{
    return m_fragments.size();
}

void TriMeshObject::draw3D(GraphicsObjectRenderAdvisor* advisor)
{
    for (const Entry& entry : qAsConst(m_fragments))
        entry.fragment->draw3D(advisor);
}

bool TriMeshObject::drawInPlane(GraphicsObjectRenderAdvisor* advisor, const Vector4d& plane)
{
    for (const Entry& entry : qAsConst(m_fragments))
        entry.fragment->drawInPlane(advisor, plane);
    return true;
}

bool TriMeshObject::drawInPlane(GraphicsObjectRenderAdvisor* advisor, const Vector4f& plane)
{
    const Vector4d p(plane[0], plane[1], plane[2], plane[3]);
    return drawInPlane(advisor, p);
}

// ---------------------------------------------------------------- closest point

Maybe<Vector4d> closestPointOnFragment(const VARO::BRep::Fragment<TriFace>& faces,
                                       const Maybe<Vector4d>& p)
{
    return MeshSearch::closestPointBruteForce(faces, p).point;
}

ImageObject* owningImage(TriMeshFragment* fragment)
{
    GraphicsObject* g = fragment ? fragment->parentGraphicsObject() : nullptr;
    while (g) {
        if (auto* image = dynamic_cast<ImageObject*>(g))
            return image;
        g = g->parentGraphicsObject();
    }
    return nullptr;
}

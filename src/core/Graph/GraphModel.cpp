/*
 * Reads a stored connection from JSON. The kind stays raw text, so an unfamiliar one still loads,
 * and absent optional fields stay distinct from real values such as weight 0.
 */
#include "Graph/GraphModel.h"

CanvasConnection CanvasConnection::fromJson(const JsonReader &r)
{
    CanvasConnection c;
    c.id = r.required<QUuid>(u"id");
    c.kind = r.required<QString>(u"kind");
    c.weight = r.optional<double>(u"weight");
    c.explanation = r.optional<QString>(u"explanation");
    c.evidence = r.optional<NativeJSONValue>(u"evidence");
    c.sourceItemId = r.required<QUuid>(u"source_item_id");
    c.targetItemId = r.required<QUuid>(u"target_item_id");
    c.createdAt = r.required<QDateTime>(u"created_at");
    c.updatedAt = r.optional<QDateTime>(u"updated_at");
    return c;
}

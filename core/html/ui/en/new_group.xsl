<?xml version="1.0" encoding="UTF-8"?>
<!-- A calendar group, new or opened from the person's groups: its name, description and
     the calendars it holds. The group data element comes before the form data, so that
     a group opened for editing is carried in the form's fields. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="dialog">
      <xsl:with-param name="body">
        <xsl:for-each select="//errorslist/error">
          <p class="error" data-error="{@errorNum}">Error <xsl:value-of select="@errorNum"/>: <xsl:value-of select="@userid"/></p>
        </xsl:for-each>
        <form class="dialog" id="new_group" method="post" action="/command.shtml">
          <xsl:call-template name="hidden"/>
          <input type="hidden" name="type" value="new_group"/>
          <xsl:if test="not(//formdata/@e_isNew) and not(//formdata/@e_originalDisplayName)"><input type="hidden" name="e_isNew" value="1"/></xsl:if>
          <label for="displayName">Name</label>
          <input type="text" id="displayName" name="displayName" value="{//formdata/@e_displayName}"/>
          <label for="description">Description</label>
          <input type="text" id="description" name="description" value="{//groupdata/@description}"/>
          <ul class="members">
            <xsl:choose>
              <xsl:when test="//groupdata/groupcal">
                <xsl:for-each select="//groupdata/groupcal">
                  <li class="member">
                    <xsl:value-of select="@displayName"/>
                    <xsl:if test="@address != @displayName"> (<xsl:value-of select="@address"/>)</xsl:if>
                  </li>
                </xsl:for-each>
              </xsl:when>
              <xsl:otherwise>
                <xsl:for-each select="//formdata/@*[starts-with(name(), 'e_calAddress_')]">
                  <li class="member"><xsl:value-of select="."/></li>
                </xsl:for-each>
              </xsl:otherwise>
            </xsl:choose>
          </ul>
          <label for="newCalAddr">Calendars to add (ids separated by commas)</label>
          <input type="text" id="newCalAddr" name="newCalAddr"/>
          <p>
            <button type="submit" id="add" name="myaction" value="addCalendars">Add</button>
            <button type="submit" id="save" name="myaction" value="store">Save</button>
          </p>
        </form>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
